// What the tests of the card's filters share: the module as COM loads it, the stub device installed for a
// test, and filters of the tests' own (a counting sink, a numbered source).
#pragma once

#include "comtest.h"
#include "stub_device.h"

#include "ksproxy/ksproxy.h"

#include "dsbase/dsbase.h"

#include <string>
#include <vector>

// The card's filter module: the file the registry names (which is the file COM loads), else the build's.
class FaceModule
{
  public:
    FaceModule();
    bool Loaded() const { return module_ != nullptr; }
    const std::string& Path() const { return path_; }
    // Creates a class of the module through its class factory (no registry involved).
    HRESULT Create(REFCLSID clsid, REFIID riid, void** ppv);
    void SetDevice(IQlDevice* device);
    LONG LiveObjects() const;
    // The module's file as the registry names it for the class ("" when not registered).
    static std::string RegisteredPath(REFCLSID clsid);

  private:
    HMODULE module_;
    std::string path_;
};

// Installs a fresh stub device in the module for the life of the object, and takes it out again.
class StubScope
{
  public:
    explicit StubScope(FaceModule* module) : module_(module), device_(new StubDevice)
    {
        module_->SetDevice(device_);
    }
    ~StubScope()
    {
        module_->SetDevice(nullptr);
        device_->Release();
    }
    StubDevice* operator->() const { return device_; }
    StubDevice* Get() const { return device_; }
    // References on the device beyond the test's own and the module's (that is, the filters').
    LONG HeldByFilters() const { return device_->Refs() - 2; }

  private:
    FaceModule* module_;
    StubDevice* device_;
};

// {5A0E2F10-3C44-4E8B-9B1D-6F2A7C3E8D01}: the tests' counting sink.
DEFINE_GUID(IID_ICountingSink, 0x5a0e2f10, 0x3c44, 0x4e8b, 0x9b, 0x1d, 0x6f, 0x2a, 0x7c, 0x3e, 0x8d, 0x01);
struct ReceivedSample {
    LONG used;
    BYTE first;
    bool uniform; // every byte equals the first
    bool timed;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    bool sync;
};
struct ICountingSink : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE WaitSamples(LONG count, DWORD ms) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSamples(std::vector<ReceivedSample>* samples) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEndOfStreams(LONG* count) = 0;
};
// A renderer that takes any type of the major type and counts what arrives; with a path it also writes
// every sample's bytes to that file, in order.
IBaseFilter* CreateCountingSink(REFGUID majorType, const char* writePath = nullptr);
// A source of count samples of the type (a copy is taken), every byte of sample n equal to n, times n * step.
IBaseFilter* CreateNumberedSource(const AM_MEDIA_TYPE& type, LONG sampleBytes, LONG count,
                                  REFERENCE_TIME step);

// The first pin of the filter with exactly this name, or null.
IPin* PinByName(IBaseFilter* filter, const wchar_t* name);
std::vector<std::wstring> PinNames(IBaseFilter* filter);
