// The card's filters over the simulated card itself, as the programs meet them: found through the device
// enumerator, I2C records through IKsPropertySet reaching the chips (read back over the same path and seen in
// the bus log), the crossbar routing the video decoder's input, and a graph receiving the tuned station's
// frames and sound. This program never installs a device of its own, so the module's card is the real one.
#include "face_test.h"

#include "encdriver/capperiph.h"
#include "testsupport.h"

#include <control.h>
#include <gtest/gtest.h>
#include <uuids.h>

#include <string.h>

#include <vector>

using namespace testsupport;

namespace
{

// Writes bytes to a device and reads count bytes back in one request; returns the bytes read, or an empty
// vector when the request failed.
std::vector<BYTE> I2cTransfer(IKsPropertySet* props, BYTE address, std::vector<BYTE> write, DWORD readCount,
                              HRESULT* result = nullptr)
{
    std::vector<DWORD> record(3010, 0);
    record[6] = address;
    for (size_t i = 0; i < write.size(); ++i)
        record[7 + i] = write[i];
    record[507] = (DWORD)write.size();
    record[3008] = readCount;
    DWORD returned = 0;
    HRESULT hr = props->Get(PROPSETID_CAP_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2C, &record[6],
                            (3010 - 6) * 4, record.data(), 3010 * 4, &returned);
    if (result)
        *result = hr;
    std::vector<BYTE> read;
    if (FAILED(hr) || returned == 0)
        return read;
    for (DWORD i = 0; i < readCount; ++i)
        read.push_back((BYTE)record[508 + i]);
    return read;
}

HRESULT I2cWrite(IKsPropertySet* props, BYTE address, std::vector<BYTE> bytes)
{
    std::vector<DWORD> record(3010, 0);
    record[6] = address;
    for (size_t i = 0; i < bytes.size(); ++i)
        record[7 + i] = bytes[i];
    record[507] = (DWORD)bytes.size();
    return props->Set(PROPSETID_CAP_PERIPHERAL, KSPROPERTY_CAP_PERIPHERAL_I2C, &record[6], (3010 - 6) * 4,
                      record.data(), 3010 * 4);
}

BYTE DecoderReg(IKsPropertySet* props, BYTE reg)
{
    std::vector<BYTE> r = I2cTransfer(props, 0x42, {reg}, 1);
    return r.empty() ? 0xEE : r[0];
}

class SimulatedCard : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // The card reads its world once per process, when it is first used: before any filter is made.
        scenario_ = new ScopedFile(WinDirFile("QLCARD.INI"));
        busLog_ = new ScopedFile(WinDirFile("QLCARDT.LOG"));
        WriteFileBytes(scenario_->path(), "[Card]\r\nBusLog=QLCARDT.LOG\r\n");
    }
    static void TearDownTestSuite()
    {
        delete scenario_;
        delete busLog_;
    }
    void SetUp() override
    {
        *capture_.Out() = AMwdmFindDeviceHelper(CLSID_VideoInputDeviceCategory, L"Quarlon 5840 PCI Capture");
        ASSERT_TRUE(capture_);
        ASSERT_EQ(S_OK, capture_->QueryInterface(IID_IKsPropertySet, props_.OutVoid()));
    }
    // The filter as the programs bind it: the device enumerator's moniker of that friendly name.
    static IBaseFilter* AMwdmFindDeviceHelper(REFCLSID category, const wchar_t* name)
    {
        ComPtr<ICreateDevEnum> devEnum;
        ComPtr<IEnumMoniker> monikers;
        if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                    devEnum.OutVoid())) ||
            devEnum->CreateClassEnumerator(category, monikers.Out(), 0) != S_OK)
            return nullptr;
        IMoniker* moniker = nullptr;
        while (monikers->Next(1, &moniker, nullptr) == S_OK) {
            IBaseFilter* filter = nullptr;
            ComPtr<IPropertyBag> bag;
            VARIANT v;
            VariantInit(&v);
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())) &&
                SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR &&
                wcscmp(v.bstrVal, name) == 0)
                moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)&filter);
            VariantClear(&v);
            moniker->Release();
            if (filter)
                return filter;
        }
        return nullptr;
    }

    ComScope com_;
    ComPtr<IBaseFilter> capture_;
    ComPtr<IKsPropertySet> props_;
    static ScopedFile* scenario_;
    static ScopedFile* busLog_;
};
ScopedFile* SimulatedCard::scenario_;
ScopedFile* SimulatedCard::busLog_;

TEST_F(SimulatedCard, I2cRecordsReachTheChipsAndTheBusLog)
{
    // Brightness of the video decoder, written and read back over the same path.
    ASSERT_EQ(S_OK, I2cWrite(props_.Get(), 0x42, {0x0A, 0x5A}));
    EXPECT_EQ(0x5A, DecoderReg(props_.Get(), 0x0A));
    ASSERT_EQ(S_OK, I2cWrite(props_.Get(), 0x42, {0x0A, 0x80}));
    EXPECT_EQ(0x80, DecoderReg(props_.Get(), 0x0A));
    // The decoder's version register, and a read with nothing written first (the tuner's status byte: the
    // power-on bit of a freshly started module).
    EXPECT_EQ(0x10, DecoderReg(props_.Get(), 0x00) & 0xF0);
    std::vector<BYTE> status = I2cTransfer(props_.Get(), 0xC1, {}, 1);
    ASSERT_EQ(1u, status.size());

    // A device that is not on the bus: the request fails and reports nothing read.
    HRESULT hr = S_OK;
    EXPECT_TRUE(I2cTransfer(props_.Get(), 0x5A, {0x00}, 1, &hr).empty());
    EXPECT_TRUE(FAILED(hr));
    // A write of no bytes is refused.
    EXPECT_TRUE(FAILED(I2cWrite(props_.Get(), 0x42, {})));

    // Every transfer is in the scenario's bus log, the brightness write among them.
    const std::string log = ReadFileBytes(busLog_->path());
    EXPECT_NE(std::string::npos, log.find("42")) << log.substr(0, 400);
    EXPECT_GT(std::count(log.begin(), log.end(), '\n'), 5);
}

TEST_F(SimulatedCard, CrossbarRoutesTheDecodersInput)
{
    ComPtr<IBaseFilter> crossbarFilter;
    *crossbarFilter.Out() = AMwdmFindDeviceHelper(AM_KSCATEGORY_CROSSBAR, L"Quarlon 5840 PCI CrossBar");
    ASSERT_TRUE(crossbarFilter);
    ComPtr<IAMCrossbar> crossbar;
    ASSERT_EQ(S_OK, crossbarFilter->QueryInterface(IID_IAMCrossbar, crossbar.OutVoid()));
    long outputs = 0, inputs = 0;
    ASSERT_EQ(S_OK, crossbar->get_PinCounts(&outputs, &inputs));
    EXPECT_EQ(2, outputs);
    EXPECT_EQ(4, inputs);

    // Output 0 feeds the video decoder; inputs 0, 1 and 2 are the tuner, composite and S-Video inputs, which
    // the decoder selects with the low nibble of register 0x02 (5, 0 and 7).
    struct {
        long input;
        BYTE nibble;
    } cases[] = {{2, 7}, {0, 5}, {1, 0}};
    for (auto& c : cases) {
        ASSERT_EQ(S_OK, crossbar->Route(0, c.input)) << c.input;
        long routed = -1;
        EXPECT_EQ(S_OK, crossbar->get_IsRoutedTo(0, &routed));
        EXPECT_EQ(c.input, routed);
        EXPECT_EQ(c.nibble, DecoderReg(props_.Get(), 0x02) & 0x0F) << c.input;
    }
}

TEST_F(SimulatedCard, AGraphReceivesPreviewFramesAndSound)
{
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     graph.OutVoid()));
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.OutVoid()));
    ComPtr<IBaseFilter> video, audio;
    *video.Out() = CreateCountingSink(MEDIATYPE_Video);
    *audio.Out() = CreateCountingSink(MEDIATYPE_Audio);
    ASSERT_EQ(S_OK, graph->AddFilter(capture_.Get(), L"Quarlon 5840 PCI Capture"));
    ASSERT_EQ(S_OK, graph->AddFilter(video.Get(), L"Video Sink"));
    ASSERT_EQ(S_OK, graph->AddFilter(audio.Get(), L"Audio Sink"));
    ComPtr<IPin> preview, audioOut, videoIn, audioIn;
    *preview.Out() = PinByName(capture_.Get(), L"Preview");
    *audioOut.Out() = PinByName(capture_.Get(), L"Audio Out");
    *videoIn.Out() = PinByName(video.Get(), L"Input");
    *audioIn.Out() = PinByName(audio.Get(), L"Input");
    ASSERT_TRUE(preview && audioOut && videoIn && audioIn);
    ASSERT_EQ(S_OK, graph->ConnectDirect(preview.Get(), videoIn.Get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(audioOut.Get(), audioIn.Get(), nullptr));

    ASSERT_EQ(S_OK, control->Run());
    ComPtr<ICountingSink> videoCount, audioCount;
    ASSERT_EQ(S_OK, video->QueryInterface(IID_ICountingSink, videoCount.OutVoid()));
    ASSERT_EQ(S_OK, audio->QueryInterface(IID_ICountingSink, audioCount.OutVoid()));
    EXPECT_EQ(S_OK, videoCount->WaitSamples(10, 20000));
    EXPECT_EQ(S_OK, audioCount->WaitSamples(3, 20000));
    ASSERT_EQ(S_OK, control->Stop());

    std::vector<ReceivedSample> frames, blocks;
    videoCount->GetSamples(&frames);
    audioCount->GetSamples(&blocks);
    ASSERT_GE(frames.size(), 10u);
    ASSERT_GE(blocks.size(), 3u);
    // Whole frames, stamped one frame interval apart in order; sound blocks likewise in order.
    for (size_t i = 1; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i].timed);
        EXPECT_GT(frames[i].used, 0);
        EXPECT_EQ(frames[i - 1].stop, frames[i].start) << i;
    }
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_LT(blocks[i - 1].start, blocks[i].start) << i;

    graph->RemoveFilter(video.Get());
    graph->RemoveFilter(audio.Get());
    graph->RemoveFilter(capture_.Get());
}

} // namespace
