// Test peers of the suite's filters, for graphs of the platform's graph manager: a reference clock that the
// test moves, a live source that plays lists of samples on several pins in the order of their arrival times
// (moving that clock as it goes), a sink that records what reaches it, and a property page site.
#pragma once

#include "comtest.h"
#include "dsbase/dsbase.h"

#include <ocidl.h>
#include <stdint.h>

#include <string>
#include <vector>

// A reference clock whose time only moves when it is set, so that whatever a filter derives from it follows
// the stream and not the speed of the machine.
class TestClock : public IReferenceClock
{
  public:
    // Made with one reference, the caller's.
    static TestClock* Create();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTime(REFERENCE_TIME* time) override;
    // One-shot advises are kept and signalled once the time reaches them; periodic ones are not offered.
    STDMETHODIMP AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, HEVENT event, DWORD_PTR* cookie) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE sem,
                                DWORD_PTR* cookie) override;
    STDMETHODIMP Unadvise(DWORD_PTR cookie) override;

    // Moves the clock forward to t (100 ns units); an earlier t leaves it where it is.
    void Set(REFERENCE_TIME t);

  private:
    TestClock();
    virtual ~TestClock();
    struct Advise {
        DWORD_PTR cookie;
        REFERENCE_TIME due;
        HANDLE event;
    };
    volatile LONG ref_;
    DsCritSec lock_;
    REFERENCE_TIME now_;
    DWORD_PTR nextCookie_;
    std::vector<Advise> advises_;
};

// 90 kHz ticks as DirectShow time.
inline REFERENCE_TIME TicksToRefTime(int64_t ticks)
{
    return ticks * 1000 / 9;
}

struct TimedSample {
    const BYTE* data; // kept by the test while the source lives
    int len;
    int64_t arrival; // 90 kHz ticks
    // The sample's time stamps (100 ns units) when start is not negative; a stop before the start is left out.
    REFERENCE_TIME start = -1;
    REFERENCE_TIME stop = -1;
};

// One output pin of the source.
struct SourcePinSpec {
    std::wstring name;
    DsMediaType type;
    std::vector<TimedSample> samples;
    // The pin's buffers: few, so that the source runs at most this many samples ahead of the filter that
    // takes them (a filter holding samples blocks it).
    long buffers = 4;
    // After the last sample the source waits until the peer has let go of all its buffers but this many
    // (a filter may hold on to the last samples it was given until it stops).
    long keptAtEnd = 0;
    // One more interface the pin answers for (as a capture pin tells about itself), held by the pin; none
    // when null.
    const IID* extraIid = nullptr;
    IUnknown* extra = nullptr;
};

class TestSourceOutputPin;

// A live source: while the graph runs it delivers every pin's samples, all pins merged by arrival time, and
// sets the clock (when it has one) to each sample's arrival time before handing it over. Each delivery
// waits for a free buffer of its pin.
class TestSource : public DsFilter
{
  public:
    struct Options {
        TestClock* clock = nullptr; // held by the source
        bool deliverWhilePaused = false;
        bool endOfStream = false; // end-of-stream on every pin after the last sample
        // Live pacing: a sample goes out no sooner than its arrival time divided by this after the first
        // Run, as a capture device hands over its data; 0 delivers as fast as the buffers come back.
        double speed = 0;
    };
    // Made with one reference, the caller's; null when a pin cannot be made.
    static TestSource* Create(std::vector<SourcePinSpec> pins, const Options& options);

    DS_DECLARE_IUNKNOWN
    int GetPinCount() override;
    DsPin* GetPin(int index) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }

    // Delivers only the first count samples of the merged order until the gate moves again (-1: all).
    void SetGate(long count);
    // Samples delivered so far (all pins).
    long Delivered() const { return delivered_; }
    long Total() const { return total_; }
    // Waits until count samples are delivered; false on time-out.
    bool WaitDelivered(long count, DWORD ms);
    // Waits until every sample is delivered and the peers hold no more buffers than keptAtEnd.
    bool WaitDrained(DWORD ms);
    // The first delivery that failed (S_OK when none).
    HRESULT DeliveryError() const { return error_; }

  private:
    TestSource(const Options& options, HRESULT* hr);
    ~TestSource() override;
    static DWORD WINAPI ThreadStart(LPVOID self);
    void ThreadProc();
    void StartThread();
    void EndThread();
    bool MayDeliver(long index);
    // Waits until the sample is due by the live pacing; false when the source is ending.
    bool WaitDue(const TimedSample& s);

    struct Item {
        int pin;
        const TimedSample* sample;
    };
    DsCritSec lock_;
    Options options_;
    std::vector<TestSourceOutputPin*> pins_;
    std::vector<Item> order_;
    HANDLE thread_;
    DsEvent wake_;
    DsEvent progress_;
    volatile bool ending_;
    volatile long gate_;
    volatile long delivered_;
    long total_;
    volatile bool drained_;
    volatile HRESULT error_;
    DWORD paceStart_; // tick count at the first delivery of the run
    int64_t paceOrigin_; // arrival time of that sample
};

// One sample as it reached the sink: its length, its times when it had them, and its flags.
struct SinkSample {
    long length;
    bool timed; // start and stop were set
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    bool syncPoint;
    bool discontinuity;
};

// What reached the sink, in order.
struct SinkRecord {
    std::vector<BYTE> bytes;
    std::vector<long> lengths; // one per sample
    std::vector<SinkSample> samples;
    long endOfStreams = 0;
    long newSegments = 0;
    REFERENCE_TIME segmentStart = -1;
    REFERENCE_TIME segmentStop = -1;
    double segmentRate = 0;
};

class RecordingSinkPin;

// A renderer that takes every media type (or one major type) and records what arrives.
class RecordingSink : public DsFilter, public IAMFilterMiscFlags
{
  public:
    // GUID_NULL: any major type. Made with one reference, the caller's.
    static RecordingSink* Create(REFGUID majorType = GUID_NULL);

    DS_DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override { return 1; }
    DsPin* GetPin(int index) override;
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
    IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }

    SinkRecord Record();
    long Samples();
    long EndOfStreams();
    // Wait until that many samples (end-of-streams) have arrived; false on time-out.
    bool WaitSamples(long count, DWORD ms);
    bool WaitEndOfStreams(long count, DWORD ms);
    void Clear();

    // For the pin.
    void Received(IMediaSample* sample);
    void Ended();
    void Segment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  private:
    explicit RecordingSink(REFGUID majorType, HRESULT* hr);
    ~RecordingSink() override;

    DsCritSec lock_;
    RecordingSinkPin* pin_;
    DsCritSec recordLock_;
    SinkRecord record_;
    DsEvent changed_;
};

// A property page site that counts the pages' dirty notices.
class TestPageSite : public IPropertyPageSite
{
  public:
    int dirtyCalls = 0;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatusChange(DWORD flags) override;
    STDMETHODIMP GetLocaleID(LCID* id) override;
    STDMETHODIMP GetPageContainer(IUnknown** container) override;
    STDMETHODIMP TranslateAccelerator(MSG* msg) override { return S_FALSE; }
};

// The filter's pin of that name (with a reference), or null.
IPin* FindFilterPin(IBaseFilter* filter, const wchar_t* name);
// Connects the output pin of one filter to the input pin of another directly (the graph adds nothing).
HRESULT ConnectPins(IGraphBuilder* graph, IBaseFilter* from, const wchar_t* out, IBaseFilter* to,
                    const wchar_t* in);
