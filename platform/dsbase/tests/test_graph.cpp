/*
 * Runs a source, a transform and a sink from the test module in the system's filter graph manager
 * and checks what arrives at the end. SetUp adds the three filters unconnected and Connect joins
 * them. The streaming tests then set the sample count on the source, run the graph through
 * control_ and read the sink's record through sinkCtl_. TearDown stops the graph and drops the
 * pointers before it checks that the module has no live object left.
 */
#include "testmodule.h"

#include <control.h>
#include <evcode.h>
#include <gtest/gtest.h>
#include <uuids.h>

namespace
{

// Gives the caller an owned reference, or null when the filter has no such pin.
IPin* FindPinByName(IBaseFilter* filter, const wchar_t* name)
{
    IPin* pin = nullptr;
    return SUCCEEDED(filter->FindPin(name, &pin)) ? pin : nullptr;
}

// Source -> transform -> sink in the platform's filter graph manager, the filters made by the test module.
class GraphTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(module_.Loaded()) << TestModule::Path();
        baseline_ = module_.LiveObjects();
        // The count has to start at zero, or the check in TearDown would blame this test for
        // objects left by an earlier one.
        ASSERT_EQ(0, baseline_);
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         graph_.OutVoid()));
        ASSERT_EQ(S_OK, module_.Create(CLSID_DsTestSource, IID_IBaseFilter, source_.OutVoid()));
        ASSERT_EQ(S_OK, module_.Create(CLSID_DsTestTransform, IID_IBaseFilter, transform_.OutVoid()));
        ASSERT_EQ(S_OK, module_.Create(CLSID_DsTestSink, IID_IBaseFilter, sink_.OutVoid()));
        ASSERT_EQ(S_OK, graph_->AddFilter(source_.Get(), L"Source"));
        ASSERT_EQ(S_OK, graph_->AddFilter(transform_.Get(), L"Transform"));
        ASSERT_EQ(S_OK, graph_->AddFilter(sink_.Get(), L"Sink"));
        ASSERT_EQ(S_OK, source_->QueryInterface(IID_ITestSource, sourceCtl_.OutVoid()));
        ASSERT_EQ(S_OK, sink_->QueryInterface(IID_ITestSink, sinkCtl_.OutVoid()));
        ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaControl, control_.OutVoid()));
        ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaEvent, events_.OutVoid()));
    }
    void TearDown() override
    {
        // An ASSERT that fails in SetUp ends it early, but TearDown still runs, so the control
        // pointer may be null here.
        if (control_)
            control_->Stop();
        // The pointers are members and would otherwise live until the fixture is destroyed, which
        // is after the count below is taken.
        sourceCtl_.Reset();
        sinkCtl_.Reset();
        control_.Reset();
        events_.Reset();
        source_.Reset();
        transform_.Reset();
        sink_.Reset();
        graph_.Reset();
        // Every filter, pin enumerator and type enumerator of the module is gone with the graph.
        EXPECT_EQ(0, module_.LiveObjects());
    }

    // Joins the filters from the source down, because the transform's output has no type until its
    // input is connected.
    void Connect()
    {
        // Out() releases the pin held before and the ComPtr takes over the reference FindPinByName
        // returns, so the same two variables can serve both connections.
        ComPtr<IPin> out, in;
        *out.Out() = FindPinByName(source_.Get(), L"Output");
        *in.Out() = FindPinByName(transform_.Get(), L"XForm In");
        ASSERT_TRUE(out && in);
        ASSERT_EQ(S_OK, graph_->Connect(out.Get(), in.Get()));
        *out.Out() = FindPinByName(transform_.Get(), L"XForm Out");
        *in.Out() = FindPinByName(sink_.Get(), L"Input");
        ASSERT_TRUE(out && in);
        ASSERT_EQ(S_OK, graph_->Connect(out.Get(), in.Get()));
    }

    void ExpectInOrder(long count)
    {
        // Starting at -1 makes a call that writes nothing fail the comparisons below; a 0 could
        // pass for a good answer.
        long received = -1, bad = -1, eos = -1;
        sinkCtl_->GetReceived(&received);
        sinkCtl_->GetBadPayloads(&bad);
        sinkCtl_->GetEndOfStreamCount(&eos);
        EXPECT_EQ(count, received);
        EXPECT_EQ(0, bad);
        EXPECT_EQ(1, eos);
        for (long i = 0; i < received; ++i) {
            long seq = -1;
            LONGLONG start = -1;
            ASSERT_EQ(S_OK, sinkCtl_->GetSample(i, &seq, &start));
            ASSERT_EQ(i, seq);
            // Sample 3, for example, must start at 3 * DSTEST_TIME_STEP; the cast makes the
            // product 64 bits wide.
            ASSERT_EQ(i * (LONGLONG)DSTEST_TIME_STEP, start);
        }
    }

    ComScope com_;
    TestModule module_;
    LONG baseline_ = 0;
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IBaseFilter> source_, transform_, sink_;
    ComPtr<ITestSource> sourceCtl_;
    ComPtr<ITestSink> sinkCtl_;
    ComPtr<IMediaControl> control_;
    ComPtr<IMediaEvent> events_;
};

TEST_F(GraphTest, EverySampleArrivesInOrderAndTheGraphCompletes)
{
    Connect();
    sourceCtl_->SetCount(200);
    ASSERT_TRUE(SUCCEEDED(control_->Run()));
    ASSERT_EQ(S_OK, sinkCtl_->WaitEndOfStream(20000));
    LONG code = 0;
    // WaitForCompletion works only while the graph is running, so it comes before Stop.
    EXPECT_EQ(S_OK, events_->WaitForCompletion(10000, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    ExpectInOrder(200);
    ASSERT_TRUE(SUCCEEDED(control_->Stop()));
}

TEST_F(GraphTest, GraphRunsAgainAfterStop)
{
    Connect();
    sourceCtl_->SetCount(30);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(SUCCEEDED(control_->Run())) << round;
        ASSERT_EQ(S_OK, sinkCtl_->WaitEndOfStream(20000)) << round;
        // Each round expects exactly 30 samples numbered from 0 and one end of stream. Source and
        // sink must both start over with each run, or the second round would show 60 samples and 2
        // ends.
        ExpectInOrder(30);
        ASSERT_TRUE(SUCCEEDED(control_->Stop())) << round;
    }
}

TEST_F(GraphTest, StopInTheMiddleOfAnEndlessStream)
{
    Connect();
    sourceCtl_->SetCount(-1);
    ASSERT_TRUE(SUCCEEDED(control_->Run()));
    ASSERT_EQ(S_OK, sinkCtl_->WaitSamples(100, 20000));
    ASSERT_TRUE(SUCCEEDED(control_->Stop()));
    // Read after Stop, when no more samples come in. Further samples may have arrived between the
    // wait and the stop, hence a lower bound and not an exact count.
    long received = 0;
    sinkCtl_->GetReceived(&received);
    EXPECT_GE(received, 100);
    for (long i = 0; i < received; ++i) {
        long seq = -1;
        LONGLONG start = -1;
        sinkCtl_->GetSample(i, &seq, &start);
        ASSERT_EQ(i, seq);
    }
    // A stop cuts the stream short without ending it, so the sink must have seen no end of stream.
    long eos = -1;
    sinkCtl_->GetEndOfStreamCount(&eos);
    EXPECT_EQ(0, eos);
}

TEST_F(GraphTest, TransformOutputCannotConnectBeforeItsInput)
{
    // The test uses ConnectDirect because Connect may put other filters between the two pins.
    ComPtr<IPin> out, in;
    *out.Out() = FindPinByName(transform_.Get(), L"XForm Out");
    *in.Out() = FindPinByName(sink_.Get(), L"Input");
    ASSERT_TRUE(out && in);
    // The output cannot be typed before the input is connected.
    EXPECT_FALSE(SUCCEEDED(graph_->ConnectDirect(out.Get(), in.Get(), nullptr)));
}

TEST_F(GraphTest, ConnectionsAgreeOnTheSourceType)
{
    Connect();
    ComPtr<IPin> pin;
    *pin.Out() = FindPinByName(sink_.Get(), L"Input");
    AM_MEDIA_TYPE mt;
    ASSERT_EQ(S_OK, pin->ConnectionMediaType(&mt));
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_DsTest, mt.majortype));
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_DsTest, mt.subtype));
    EXPECT_EQ(4u, mt.cbFormat);
    // ConnectionMediaType fills in a copy whose format block belongs to the caller.
    CoTaskMemFree(mt.pbFormat);
    // Connected pins refuse a second connection and disconnecting needs a stopped filter.
    ComPtr<IPin> out;
    *out.Out() = FindPinByName(source_.Get(), L"Output");
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, out->Connect(pin.Get(), nullptr));
    ASSERT_TRUE(SUCCEEDED(control_->Pause()));
    EXPECT_EQ(VFW_E_NOT_STOPPED, pin->Disconnect());
    ASSERT_TRUE(SUCCEEDED(control_->Stop()));
}

TEST_F(GraphTest, SeekingOnTheTransformOutputIsAnsweredByTheSource)
{
    ComPtr<IPin> out;
    *out.Out() = FindPinByName(transform_.Get(), L"XForm Out");
    ComPtr<IMediaSeeking> seeking;
    // Taken before the pins are connected and kept: the same pointer must reach the source once
    // Connect has run.
    ASSERT_EQ(S_OK, out->QueryInterface(IID_IMediaSeeking, seeking.OutVoid()));
    LONGLONG duration = -1;
    EXPECT_EQ(E_NOTIMPL, seeking->GetDuration(&duration)); // nothing upstream yet
    Connect();
    sourceCtl_->SetCount(25);
    ASSERT_EQ(S_OK, seeking->GetDuration(&duration));
    EXPECT_EQ(25LL * DSTEST_TIME_STEP, duration);
    GUID format = GUID_NULL;
    EXPECT_EQ(S_OK, seeking->GetTimeFormat(&format));
    EXPECT_TRUE(IsEqualGUID(TIME_FORMAT_MEDIA_TIME, format));
    // IMediaPosition goes the same way; the source has none.
    ComPtr<IMediaPosition> position;
    ASSERT_EQ(S_OK, out->QueryInterface(IID_IMediaPosition, position.OutVoid()));
    REFTIME length = 0;
    EXPECT_EQ(E_NOTIMPL, position->get_Duration(&length));
    UINT infos = 9;
    EXPECT_EQ(S_OK, position->GetTypeInfoCount(&infos));
    EXPECT_EQ(0u, infos);
    // Both interfaces belong to the pin.
    ComPtr<IPin> back;
    ASSERT_EQ(S_OK, seeking->QueryInterface(IID_IPin, back.OutVoid()));
    EXPECT_EQ(out.Get(), back.Get());
}

} // namespace
