// What the multiplexer filter's tests share: the streams ffmpeg made for the run, scratch files, the
// module's unload answer and a capture pin of the tests' own.
#pragma once

#include "pesjoin/ipesjoin.h"

#include <windows.h>

#include <string>
#include <vector>

// A file of the media folder (PESJOIN_MEDIA, set by the test runner), seen from Windows.
std::string MediaFile(const char* name);
std::vector<BYTE> FileBytes(const char* path);
// DllCanUnloadNow of the loaded module: S_OK once no object of it is alive.
HRESULT PesJoinCanUnload();

// A file name in the temporary folder; whatever is there is removed when the object goes.
class TempPath
{
  public:
    explicit TempPath(const char* prefix);
    ~TempPath() { DeleteFileA(path_.c_str()); }
    const char* Path() const { return path_.c_str(); }

  private:
    std::string path_;
};

// The encoder card's capture pin as far as the multiplexer asks it: the flag of slot 19, and how often it
// was asked.
class FakeCapturePin : public IQLCapturePin
{
  public:
    // Made with one reference, the caller's.
    explicit FakeCapturePin(DWORD flag) : flag_(flag) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)InterlockedIncrement(&ref_); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG n = InterlockedDecrement(&ref_);
        if (n == 0)
            delete this;
        return (ULONG)n;
    }
#define UNUSED_SLOT(n)                                                                                       \
    STDMETHODIMP Unused##n() override                                                                        \
    {                                                                                                        \
        return E_NOTIMPL;                                                                                    \
    }
    UNUSED_SLOT(3)
    UNUSED_SLOT(4)
    UNUSED_SLOT(5)
    UNUSED_SLOT(6)
    UNUSED_SLOT(7)
    UNUSED_SLOT(8)
    UNUSED_SLOT(9)
    UNUSED_SLOT(10)
    UNUSED_SLOT(11)
    UNUSED_SLOT(12)
    UNUSED_SLOT(13)
    UNUSED_SLOT(14)
    UNUSED_SLOT(15)
    UNUSED_SLOT(16)
    UNUSED_SLOT(17)
    UNUSED_SLOT(18)
#undef UNUSED_SLOT
    STDMETHODIMP GetCaptureFlag(DWORD* flag) override
    {
        InterlockedIncrement(&calls_);
        *flag = flag_;
        return S_OK;
    }
    LONG Calls() const { return calls_; }

  private:
    virtual ~FakeCapturePin() = default;
    DWORD flag_;
    volatile LONG ref_ = 1;
    volatile LONG calls_ = 0;
};
