/*
 * Checks what a DsOutputQueue passes downstream, in which order and on which thread. Send takes
 * samples from a memory allocator and gives them to the queue, which hands them to a RecordingPin;
 * the pin logs arrivals as short strings that the tests compare with an expected list. The pin's
 * answer to ReceiveCanBlock decides whether the queue uses a thread. With a thread, the tests must
 * wait for log entries, and the pin's gate can hold one sample back so that others pile up in the
 * queue.
 */
#include "dsbase/outputqueue.h"
#include "dsbase/pin.h"
#include "testmodule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A downstream input pin that writes down what reaches it: "S<n>" for a sample whose first byte is n,
// "B<k>" before a batch of k, "E" end of stream, "N<start>" new segment, "F+" / "F-" flush.
class RecordingPin : public IPin, public IMemInputPin
{
  public:
    // The gate starts open and has to stay open after a wait, since one Set lets a whole run of
    // samples through.
    explicit RecordingPin(bool canBlock) : canBlock_(canBlock), gate_(true) { gate_.Set(); }

    std::vector<std::string> Log()
    {
        // The log is copied under the lock, as the queue's thread may be adding entries meanwhile.
        DsAutoLock l(&lock_);
        return log_;
    }
    void CloseGate() { gate_.Reset(); }
    void OpenGate() { gate_.Set(); }
    DWORD LastThread() const { return thread_; }
    void SetResult(HRESULT hr) { result_ = hr; }
    bool WaitEntries(size_t n, DWORD ms = 5000)
    {
        DWORD begin = GetTickCount();
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it is 0x20, or 32 ms.
        while (GetTickCount() - begin < ms) {
            if (Log().size() >= n)
                return true;
            Sleep(2);
        }
        return false;
    }

    // IUnknown: a stack object, never freed through COM.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // Both base interfaces contain an IUnknown; answering with the one in IPin each time gives
        // the object a single identity.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPin))
            *ppv = static_cast<IPin*>(this);
        else if (IsEqualIID(riid, IID_IMemInputPin))
            *ppv = static_cast<IMemInputPin*>(this);
        else
            return (*ppv = nullptr), E_NOINTERFACE;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    // IPin: only the stream calls matter.
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect() override { return E_NOTIMPL; }
    STDMETHODIMP ConnectedTo(IPin**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryDirection(PIN_DIRECTION* d) override { return (*d = PINDIR_INPUT), S_OK; }
    STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return Add("E"); }
    STDMETHODIMP BeginFlush() override
    {
        Add("F+");
        // Set before the gate opens, so that a Receive waiting there wakes up, sees the flush and
        // drops its sample instead of logging it.
        flushing_ = true;
        gate_.Set();
        return S_OK;
    }
    STDMETHODIMP EndFlush() override
    {
        flushing_ = false;
        return Add("F-");
    }
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME, double) override
    {
        return Add("N" + std::to_string((long)start));
    }

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator**) override { return E_NOTIMPL; }
    STDMETHODIMP NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    STDMETHODIMP Receive(IMediaSample* s) override
    {
        gate_.Wait();
        thread_ = GetCurrentThreadId();
        if (flushing_)
            return S_FALSE;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        Add("S" + std::to_string((int)p[0]));
        // The result set by the test is returned after the sample is logged, so the log also shows
        // samples that were answered with an error.
        return result_;
    }
    STDMETHODIMP ReceiveMultiple(IMediaSample** s, long n, long* done) override
    {
        Add("B" + std::to_string(n));
        *done = 0;
        for (long i = 0; i < n; ++i) {
            // Stops at the first sample not taken: if the second of three gives S_FALSE, the count
            // done is 1 and the third is not tried.
            HRESULT hr = Receive(s[i]);
            if (hr != S_OK)
                return hr;
            ++*done;
        }
        return S_OK;
    }
    STDMETHODIMP ReceiveCanBlock() override { return canBlock_ ? S_OK : S_FALSE; }

  private:
    HRESULT Add(const std::string& e)
    {
        DsAutoLock l(&lock_);
        log_.push_back(e);
        return S_OK;
    }

    bool canBlock_;
    DsCritSec lock_;
    std::vector<std::string> log_;
    DsEvent gate_;
    volatile bool flushing_ = false;
    volatile DWORD thread_ = 0;
    HRESULT result_ = S_OK;
};

class OutputQueueTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, DsCreateMemoryAllocator(alloc_.Out()));
        // 32 buffers of 16 bytes, with alignment 1 and no prefix. The tests send at most 20
        // samples, so Send need not wait for a buffer even when nothing has been delivered yet.
        // The properties must be set before Commit.
        ALLOCATOR_PROPERTIES want = {32, 16, 1, 0}, got;
        ASSERT_EQ(S_OK, alloc_->SetProperties(&want, &got));
        ASSERT_EQ(S_OK, alloc_->Commit());
    }
    void TearDown() override { alloc_->Decommit(); }

    // A sample whose first byte is n; the caller's reference is released here, as a filter would.
    HRESULT Send(DsOutputQueue& q, int n)
    {
        IMediaSample* s = nullptr;
        HRESULT hr = alloc_->GetBuffer(&s, nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        p[0] = (BYTE)n;
        s->SetActualDataLength(1);
        // The queue must take a reference of its own if it keeps the sample, because the release
        // below would otherwise return the buffer to the allocator.
        hr = q.Receive(s);
        s->Release();
        return hr;
    }

    ComScope com_;
    ComPtr<IMemAllocator> alloc_;
};

typedef std::vector<std::string> Log;

TEST_F(OutputQueueTest, ThreadedQueueKeepsTheOrderOfSamplesAndControlCalls)
{
    RecordingPin pin(true);
    HRESULT hr = S_OK;
    {
        DsOutputQueue q(&pin, &hr);
        ASSERT_EQ(S_OK, hr);
        EXPECT_TRUE(q.IsThreaded());
        q.NewSegment(0, 100, 1.0);
        for (int i = 1; i <= 20; ++i)
            ASSERT_EQ(S_OK, Send(q, i));
        q.EOS();
        // The 22 entries are one segment, 20 samples and one end of stream. The wait is needed
        // because delivery happens on the queue's thread.
        ASSERT_TRUE(pin.WaitEntries(22));
        EXPECT_NE(GetCurrentThreadId(), pin.LastThread());
    }
    Log expected = {"N0"};
    for (int i = 1; i <= 20; ++i)
        expected.push_back("S" + std::to_string(i));
    expected.push_back("E");
    EXPECT_EQ(expected, pin.Log());
}

TEST_F(OutputQueueTest, PeerThatCannotBlockIsCalledDirectly)
{
    RecordingPin pin(false);
    HRESULT hr = S_OK;
    DsOutputQueue q(&pin, &hr);
    ASSERT_EQ(S_OK, hr);
    EXPECT_FALSE(q.IsThreaded());
    ASSERT_EQ(S_OK, Send(q, 7));
    q.EOS();
    EXPECT_EQ((Log{"S7", "E"}), pin.Log()); // already there: no thread in between
    EXPECT_EQ(GetCurrentThreadId(), pin.LastThread());
}

TEST_F(OutputQueueTest, ExactBatchesWaitUntilFullOrForced)
{
    RecordingPin pin(false);
    DsOutputQueueOptions options;
    options.batchSize = 3;
    options.batchExact = true;
    HRESULT hr = S_OK;
    DsOutputQueue q(&pin, &hr, options);
    ASSERT_EQ(S_OK, hr);
    Send(q, 1);
    Send(q, 2);
    EXPECT_TRUE(pin.Log().empty());
    // The third sample fills the batch and sends all three at once; the fourth starts a new batch
    // and waits.
    Send(q, 3);
    Send(q, 4);
    EXPECT_EQ((Log{"B3", "S1", "S2", "S3"}), pin.Log());
    q.EOS(); // a short batch goes before the end of stream
    // The last batch has a single sample and arrives through Receive, hence no B1 in the log.
    EXPECT_EQ((Log{"B3", "S1", "S2", "S3", "S4", "E"}), pin.Log());
}

TEST_F(OutputQueueTest, FlushDropsQueuedSamplesAndRefusesUntilEndFlush)
{
    RecordingPin pin(true);
    HRESULT hr = S_OK;
    DsOutputQueue q(&pin, &hr);
    ASSERT_EQ(S_OK, hr);
    pin.CloseGate(); // the first sample blocks downstream; the others wait in the queue
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(S_OK, Send(q, i));
    q.BeginFlush(); // downstream's BeginFlush opens the gate
    EXPECT_EQ(S_FALSE, Send(q, 9));
    q.EndFlush();
    EXPECT_TRUE(q.IsIdle());
    ASSERT_EQ(S_OK, Send(q, 10));
    q.EOS();
    // Sample 1 leaves no entry either, although the queue may already have handed it to the pin.
    ASSERT_TRUE(pin.WaitEntries(4));
    Log log = pin.Log();
    // Nothing of 2..5 or 9 arrived; the flush calls bracket the drop.
    EXPECT_EQ((Log{"F+", "F-", "S10", "E"}), log);
}

TEST_F(OutputQueueTest, FailedDeliveryIsReportedToTheNextCaller)
{
    RecordingPin pin(false);
    pin.SetResult(VFW_E_WRONG_STATE);
    HRESULT hr = S_OK;
    DsOutputQueue q(&pin, &hr);
    // The call whose delivery fails still returns S_OK; the error is kept and comes back from the
    // next call.
    EXPECT_EQ(S_OK, Send(q, 1));
    EXPECT_EQ(VFW_E_WRONG_STATE, q.LastResult());
    EXPECT_EQ(VFW_E_WRONG_STATE, Send(q, 2));
    // The flush makes the queue forget the kept error, so that the sample after it is taken again.
    q.BeginFlush();
    q.EndFlush();
    pin.SetResult(S_OK);
    EXPECT_EQ(S_OK, Send(q, 3));
}

TEST_F(OutputQueueTest, QueueReleasesEverySampleItHolds)
{
    RecordingPin pin(true);
    pin.CloseGate();
    HRESULT hr = S_OK;
    {
        DsOutputQueue q(&pin, &hr);
        for (int i = 1; i <= 8; ++i)
            ASSERT_EQ(S_OK, Send(q, i));
        // Opened before the queue is destroyed, so that its thread is not left waiting at the gate
        // inside Receive.
        pin.OpenGate();
    }
    // With every buffer back, the allocator hands out all 32 again without waiting.
    std::vector<IMediaSample*> all;
    for (int i = 0; i < 32; ++i) {
        IMediaSample* s = nullptr;
        // AM_GBF_NOWAIT turns a buffer that is still held into a failure instead of a hang; with
        // two held, the check would fail at i = 30.
        ASSERT_EQ(S_OK, alloc_->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT)) << i;
        all.push_back(s);
    }
    for (IMediaSample* s : all)
        s->Release();
}

} // namespace
