// The test module's classes and custom interfaces: a counting source, an XOR transform with an output
// queue, a recording sink and a property page for the source, all on the base classes.
#pragma once

#include <windows.h>
#include <dshow.h>

// {6B1D2E40-5C1A-4F7E-9A51-0D5E2B7A9C01} and following.
DEFINE_GUID(CLSID_DsTestCategory, 0x6b1d2e40, 0x5c1a, 0x4f7e, 0x9a, 0x51, 0x0d, 0x5e, 0x2b, 0x7a, 0x9c, 0x01);
DEFINE_GUID(CLSID_DsTestSource, 0x6b1d2e41, 0x5c1a, 0x4f7e, 0x9a, 0x51, 0x0d, 0x5e, 0x2b, 0x7a, 0x9c, 0x01);
DEFINE_GUID(CLSID_DsTestTransform, 0x6b1d2e42, 0x5c1a, 0x4f7e, 0x9a, 0x51, 0x0d, 0x5e, 0x2b, 0x7a, 0x9c,
            0x01);
DEFINE_GUID(CLSID_DsTestSink, 0x6b1d2e43, 0x5c1a, 0x4f7e, 0x9a, 0x51, 0x0d, 0x5e, 0x2b, 0x7a, 0x9c, 0x01);
DEFINE_GUID(CLSID_DsTestPage, 0x6b1d2e44, 0x5c1a, 0x4f7e, 0x9a, 0x51, 0x0d, 0x5e, 0x2b, 0x7a, 0x9c, 0x01);
DEFINE_GUID(MEDIATYPE_DsTest, 0x6b1d2e45, 0x5c1a, 0x4f7e, 0x9a, 0x51, 0x0d, 0x5e, 0x2b, 0x7a, 0x9c, 0x01);
DEFINE_GUID(MEDIASUBTYPE_DsTest, 0x6b1d2e46, 0x5c1a, 0x4f7e, 0x9a, 0x51, 0x0d, 0x5e, 0x2b, 0x7a, 0x9c, 0x01);
DEFINE_GUID(FORMAT_DsTest, 0x6b1d2e47, 0x5c1a, 0x4f7e, 0x9a, 0x51, 0x0d, 0x5e, 0x2b, 0x7a, 0x9c, 0x01);
DEFINE_GUID(IID_ITestSource, 0x6b1d2e48, 0x5c1a, 0x4f7e, 0x9a, 0x51, 0x0d, 0x5e, 0x2b, 0x7a, 0x9c, 0x01);
DEFINE_GUID(IID_ITestSink, 0x6b1d2e49, 0x5c1a, 0x4f7e, 0x9a, 0x51, 0x0d, 0x5e, 0x2b, 0x7a, 0x9c, 0x01);

// Friendly names under CLSID_DsTestCategory.
#define DSTEST_CATEGORY_NAME L"DsTest Filters"
#define DSTEST_SOURCE_NAME L"DsTest Counting Source"
#define DSTEST_TRANSFORM_NAME L"DsTest XOR Transform"
#define DSTEST_SINK_NAME L"DsTest Recording Sink"

// Every sample: a 32-bit sequence number, then payload bytes (seq + i) & 0xFF; the transform XORs the
// payload (not the number) with DSTEST_XOR.
enum { DSTEST_SAMPLE_BYTES = 64, DSTEST_XOR = 0x5A, DSTEST_TIME_STEP = 10000 };

struct ITestSource : public IUnknown {
    // Samples to deliver per run; a negative count never ends.
    virtual HRESULT STDMETHODCALLTYPE SetCount(long count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCount(long* count) = 0;
};

struct ITestSink : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetReceived(long* count) = 0;
    // The sequence number and start time of the index-th sample received.
    virtual HRESULT STDMETHODCALLTYPE GetSample(long index, long* sequence, LONGLONG* start) = 0;
    // Samples whose payload was not the transformed pattern.
    virtual HRESULT STDMETHODCALLTYPE GetBadPayloads(long* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEndOfStreamCount(long* count) = 0;
    // S_OK once end-of-stream arrived, S_FALSE after the time.
    virtual HRESULT STDMETHODCALLTYPE WaitEndOfStream(DWORD ms) = 0;
    // S_OK once at least count samples arrived, S_FALSE after the time.
    virtual HRESULT STDMETHODCALLTYPE WaitSamples(long count, DWORD ms) = 0;
    // The sink expects payloads XORed (1) or as the source makes them (0).
    virtual HRESULT STDMETHODCALLTYPE SetExpectTransformed(long on) = 0;
};

// Exported by the module: its live objects (filters, enumerators, pages).
typedef LONG(WINAPI* TestFiltersLiveObjectsFn)();

// The page's resources.
#define IDD_DSTEST_PAGE 101
#define IDS_DSTEST_PAGE_TITLE 102
#define IDC_DSTEST_COUNT 1001
