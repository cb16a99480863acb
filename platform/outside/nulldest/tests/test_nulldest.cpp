// "Quar Lon Null Destination" from the prefix's registration: the filter battery, and a stream from a test
// source whose every byte is counted and whose end completes the graph.
#include <initguid.h>

#include "nulldest/nulldest.h"
#include "outsidekit.h"

#include <gtest/gtest.h>

#include <vector>

using namespace outsidetest;

namespace
{

class NullDest : public ::testing::Test
{
  protected:
    void SetUp() override { MakeFilter(CLSID_QuarLonNullDest, &filter_); }
    ComScope com_{COINIT_MULTITHREADED};
    ComPtr<IBaseFilter> filter_;
};

TEST_F(NullDest, RegisteredUnderItsNameAndClass)
{
    ExpectRegistered(CLSID_QuarLonNullDest, "Quar Lon Null Destination", "nulldest.ax");
}

TEST_F(NullDest, InterfacesPinsAndStates)
{
    ExpectInterfacesAndPins(filter_.Get(), CLSID_QuarLonNullDest, {{L"Input", PINDIR_INPUT}});
    ComPtr<IAMFilterMiscFlags> flags;
    ASSERT_EQ(S_OK, filter_->QueryInterface(IID_IAMFilterMiscFlags, flags.OutVoid()));
    EXPECT_EQ((ULONG)AM_FILTER_MISC_FLAGS_IS_RENDERER, flags->GetMiscFlags());
    ComPtr<INullDestCounts> counts;
    ASSERT_EQ(S_OK, filter_->QueryInterface(IID_INullDestCounts, counts.OutVoid()));
    EXPECT_EQ(E_POINTER, counts->GetCounts(nullptr));
    // It takes whatever it is offered.
    ComPtr<IPin> input;
    *input.Out() = FindFilterPin(filter_.Get(), L"Input");
    for (const GUID* major : {&MEDIATYPE_Stream, &MEDIATYPE_Video, &MEDIATYPE_Text}) {
        DsMediaType mt;
        mt.SetType(*major);
        EXPECT_EQ(S_OK, input->QueryAccept(&mt));
    }
    ExpectStateChanges(filter_.Get());
}

TEST_F(NullDest, CountsEveryByteAndCompletesTheGraphAtTheEnd)
{
    // Program-stream packs of the recording graph's size, and a short closing sample.
    std::vector<std::vector<BYTE>> payloads;
    SourcePinSpec spec;
    spec.name = L"Output";
    spec.type.SetType(MEDIATYPE_Stream);
    spec.type.SetSubtype(MEDIASUBTYPE_MPEG2_PROGRAM);
    LONGLONG total = 0;
    for (int i = 0; i < 60; i++) {
        payloads.emplace_back(i == 59 ? 4 : 2048, (BYTE)i);
        total += (LONGLONG)payloads.back().size();
    }
    for (size_t i = 0; i < payloads.size(); i++)
        spec.samples.push_back({payloads[i].data(), (int)payloads[i].size(), (int64_t)i * 300});
    TestSource::Options options;
    options.endOfStream = true;
    TestSource* source = TestSource::Create({spec}, options);
    ASSERT_TRUE(source != nullptr);
    OneFilterGraph g;
    ASSERT_EQ(S_OK, g.Build(filter_.Get()));
    ASSERT_EQ(S_OK, g.Add(source->Filter(), L"Source"));
    source->Release();
    ASSERT_EQ(S_OK, g.Connect(source->Filter(), L"Output", filter_.Get(), L"Input"));

    ComPtr<INullDestCounts> counts;
    ASSERT_EQ(S_OK, filter_->QueryInterface(IID_INullDestCounts, counts.OutVoid()));
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        ASSERT_EQ(S_OK, counts->ResetCounts());
        ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
        ASSERT_TRUE(g.WaitComplete(10000));
        ASSERT_EQ(S_OK, g.Control()->Stop());
        NullDestCounts c;
        ASSERT_EQ(S_OK, counts->GetCounts(&c));
        EXPECT_EQ(total, c.bytes);
        EXPECT_EQ(60, c.samples);
        EXPECT_EQ(1, c.endOfStreams);
    }
}

// With nothing connected the destination has nothing to wait for: the graph completes as it runs.
TEST_F(NullDest, AnUnconnectedDestinationIsCompleteAtOnce)
{
    OneFilterGraph g;
    ASSERT_EQ(S_OK, g.Build(filter_.Get()));
    ASSERT_TRUE(SUCCEEDED(g.Control()->Run()));
    EXPECT_TRUE(g.WaitComplete(5000));
}

} // namespace
