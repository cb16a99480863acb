/*
 * Drives the module's filters through their COM interfaces and checks, at a stub device beneath
 * them, which property requests come out and which answers go back up. A test makes a filter with
 * Make, calls it as an application would, then compares three views: the returned values, the
 * requests logged by the stub, and the stub's own state. The log and the state belong to one stub
 * per test, so loops that count requests clear the log at the start of each round. Refusals are
 * tested alongside the good paths, with attention to what the outputs and the device hold
 * afterwards.
 */
#include "face_test.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace
{

// A set the stub does not know. Requests for it must fail with the set-unsupported error, which is
// distinct from the error for an unknown id within a known set.
const GUID kUnknownSet = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// Filters made by the module's class factory, each talking to a fresh stub device.
class PropertyTest : public ::testing::Test
{
  protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test calls into a module that
    // did not load.
    void SetUp() override { ASSERT_TRUE(module_.Loaded()) << module_.Path(); }
    // Runs after the test body's locals are gone but before the fixture's members are, so the
    // ComPtrs have let go while the module and the stub can still be asked. A count above zero
    // here means a reference was leaked during the test.
    void TearDown() override
    {
        EXPECT_EQ(0, module_.LiveObjects());
        EXPECT_EQ(0, stub_.HeldByFilters());
    }
    // Returns the interface through out because ASSERT_EQ compiles only in a function returning
    // void. A failure there ends Make itself, not the test that called it.
    template <class T> void Make(REFCLSID clsid, REFIID riid, ComPtr<T>* out)
    {
        ASSERT_EQ(S_OK, module_.Create(clsid, riid, out->OutVoid()));
    }
    // The requests of one property set that reached the device.
    std::vector<LoggedRequest> RequestsOf(REFGUID set)
    {
        // The result is a copy in order of arrival. Tests may therefore index it as first and
        // second request, and later calls to the filter do not change it.
        std::vector<LoggedRequest> out;
        for (const LoggedRequest& r : stub_->Requests())
            if (IsEqualGUID(r.set, set))
                out.push_back(r);
        return out;
    }

    // Members are built in this order and destroyed in reverse: COM comes up first and goes down
    // last, and the stub, which takes the module's address, lives strictly inside the module's
    // lifetime.
    ComScope com_;
    FaceModule module_;
    StubScope stub_{&module_};
};

// One transfer: the bytes to write and the bytes the device is to answer. The check loop indexes
// answer up to readCount, so answer must hold at least readCount bytes.
struct I2cCase {
    const char* what;
    BYTE address;
    std::vector<BYTE> write;
    ULONG readCount;
    std::vector<BYTE> answer;
};

// The TV hardware library's I2C record goes through IKsPropertySet as instance data (word 6 on) and as the
// whole record; it reaches the device byte for byte and the bytes read come back from word 508 on.
TEST_F(PropertyTest, I2cRecordsPassThroughAndReadBytesComeBackFromWord508)
{
    ComPtr<IKsPropertySet> props;
    Make(CLSID_QlCaptureFilter, IID_IKsPropertySet, &props);
    const I2cCase cases[] = {
        {"decoder register 0", 0x42, {0x00}, 1, {0x7c}},
        {"tuner status, read only", 0xc1, {}, 1, {0x46}},
        {"audio processor, two registers", 0x88, {0x10, 0x11}, 2, {0xab, 0xcd}},
        {"longest read", 0xa1, {0x00}, 2500, std::vector<BYTE>(2500, 0x5a)},
        {"longest write", 0x42, std::vector<BYTE>(500, 0x33), 0, {}},
    };
    for (const I2cCase& c : cases) {
        // The checks below expect exactly one request and one bus transfer per round, so nothing
        // may be left from the round before.
        stub_->ClearRequests();
        stub_->SetI2cAnswer(c.address, c.answer);
        // The record spends a whole DWORD on each byte: an address of 0x42 is stored as
        // 0x00000042, and 500 written bytes fill 500 words.
        std::vector<DWORD> record(I2C_WORDS, 0);
        record[I2C_ADDRESS] = c.address;
        for (size_t i = 0; i < c.write.size(); ++i)
            record[I2C_WRITE + i] = c.write[i];
        record[I2C_WRITE_COUNT] = (DWORD)c.write.size();
        record[I2C_READ_COUNT] = c.readCount;
        // Something in every word, so a shifted or cut copy shows.
        for (int w = I2C_READ; w < I2C_READ_COUNT; ++w)
            record[w] = 0xEE000000u | (DWORD)w;
        // Get writes its answer into record itself, so the comparisons with what was sent need
        // this copy. At this point word 508 holds 0xEE0001FC, since 508 is 0x1FC.
        std::vector<DWORD> sent = record;
        DWORD returned = 0;
        // The first six words, 24 bytes, are the room of the KSPROPERTY header. The instance data
        // starts behind them and is therefore 24 bytes shorter than the record, while the data
        // argument is the whole record from word 0.
        ASSERT_EQ(S_OK, props->Get(kPropSetCapPeripheral, KSPROPERTY_CAP_PERIPHERAL_I2C, &record[6],
                                   I2C_RECORD_BYTES - 24, record.data(), I2C_RECORD_BYTES, &returned))
            << c.what;
        EXPECT_EQ((DWORD)I2C_RECORD_BYTES, returned) << c.what;

        std::vector<LoggedRequest> log = RequestsOf(kPropSetCapPeripheral);
        // Must be fatal, as log[0] is read next.
        ASSERT_EQ(1u, log.size()) << c.what;
        const LoggedRequest& r = log[0];
        EXPECT_EQ(QL_FILTER_CAPTURE, r.filter);
        EXPECT_EQ((ULONG)KSPROPERTY_CAP_PERIPHERAL_I2C, r.id);
        EXPECT_EQ((ULONG)KSPROPERTY_TYPE_GET, r.flags);
        // The caller gave 24 bytes less than this as instance data; the missing 24 are the
        // KSPROPERTY header put in front on the way down.
        ASSERT_EQ((size_t)I2C_RECORD_BYTES, r.property.size()) << c.what;
        // The comparison skips the header, which the filter fills in, and uses sent because record
        // already holds the answer.
        EXPECT_EQ(0, memcmp(r.property.data() + 24, &sent[6], I2C_RECORD_BYTES - 24)) << c.what;
        ASSERT_EQ((size_t)I2C_RECORD_BYTES, r.data.size());
        // The logged data still matches sent, marker words included. So the caller's buffer
        // contents travel down even on a Get, and the log shows them as they were before the
        // answer was written.
        EXPECT_EQ(0, memcmp(r.data.data() + 24, &sent[6], I2C_RECORD_BYTES - 24)) << c.what;

        std::vector<I2cTransfer> bus = stub_->I2cLog();
        ASSERT_EQ(1u, bus.size());
        EXPECT_EQ(c.address, bus[0].address);
        EXPECT_EQ(c.write, bus[0].written) << c.what;
        EXPECT_EQ(c.readCount, bus[0].readCount);

        // The comparison covers the full DWORD, so the marker must be gone from all four bytes. In
        // the first case word 508 goes from 0xEE0001FC to 0x0000007C; a copy that set just the low
        // byte would leave 0xEE00017C and fail.
        for (ULONG i = 0; i < c.readCount; ++i)
            ASSERT_EQ((DWORD)c.answer[i], record[I2C_READ + i]) << c.what << " byte " << i;
        // The request words come back as they went.
        for (int w = I2C_ADDRESS; w <= I2C_WRITE_COUNT; ++w)
            ASSERT_EQ(sent[w], record[w]) << c.what << " word " << w;
        EXPECT_EQ(sent[I2C_READ_COUNT], record[I2C_READ_COUNT]);
    }
}

TEST_F(PropertyTest, I2cWritesReachTheBusAndTheDeviceRefusalComesBack)
{
    ComPtr<IKsPropertySet> props;
    Make(CLSID_QlCaptureFilter, IID_IKsPropertySet, &props);
    // Zeroes leave the read count at 0, making this a pure write of two bytes.
    std::vector<DWORD> record(I2C_WORDS, 0);
    record[I2C_ADDRESS] = 0xc0;
    record[I2C_WRITE] = 0x0c;
    record[I2C_WRITE + 1] = 0x3a;
    record[I2C_WRITE_COUNT] = 2;
    ASSERT_EQ(S_OK, props->Set(kPropSetCapPeripheral, KSPROPERTY_CAP_PERIPHERAL_I2C, &record[6],
                               I2C_RECORD_BYTES - 24, record.data(), I2C_RECORD_BYTES));
    std::vector<I2cTransfer> bus = stub_->I2cLog();
    ASSERT_EQ(1u, bus.size());
    EXPECT_EQ(0xc0, bus[0].address);
    EXPECT_EQ((std::vector<BYTE>{0x0c, 0x3a}), bus[0].written);
    std::vector<LoggedRequest> log = RequestsOf(kPropSetCapPeripheral);
    // Checked before the second Set below, which may add to the same log.
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ((ULONG)KSPROPERTY_TYPE_SET, log[0].flags);

    // A write of nothing is the driver's to refuse; the refusal reaches the caller.
    record[I2C_WRITE_COUNT] = 0;
    EXPECT_EQ(E_INVALIDARG, props->Set(kPropSetCapPeripheral, KSPROPERTY_CAP_PERIPHERAL_I2C, &record[6],
                                       I2C_RECORD_BYTES - 24, record.data(), I2C_RECORD_BYTES));
}

// Uses records of eight DWORDs: 24 bytes of header room and two payload words, so the instance
// data is the 8 bytes from word 6 and the whole record is 32.
TEST_F(PropertyTest, ControlWordAndGpioTravelAsTheirSmallRecords)
{
    ComPtr<IKsPropertySet> props;
    Make(CLSID_QlCaptureFilter, IID_IKsPropertySet, &props);
    DWORD rec[8] = {0};
    rec[6] = 400000;
    ASSERT_EQ(S_OK,
              props->Set(kPropSetCapPeripheral, KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL, &rec[6], 8, rec, 32));
    // Starts at zero, so the 400000 found in word 6 can only have come from the device.
    DWORD back[8] = {0};
    DWORD returned = 0;
    ASSERT_EQ(S_OK, props->Get(kPropSetCapPeripheral, KSPROPERTY_CAP_PERIPHERAL_I2CCONTROL, &back[6], 8, back,
                               32, &returned));
    EXPECT_EQ(32u, returned);
    EXPECT_EQ(400000u, back[6]);

    DWORD gpio[8] = {0};
    gpio[6] = 0x3;
    gpio[7] = 0x2;
    ASSERT_EQ(S_OK, props->Set(kPropSetCapPeripheral, KSPROPERTY_CAP_PERIPHERAL_GPIO, &gpio[6], 8, gpio, 32));
    // Only word 6 is filled in for the question. Word 7 starts at 0 and must come back as the 0x2
    // that the Set above sent in the same place.
    DWORD read[8] = {0};
    read[6] = 0x3;
    ASSERT_EQ(S_OK, props->Get(kPropSetCapPeripheral, KSPROPERTY_CAP_PERIPHERAL_GPIO, &read[6], 8, read, 32,
                               &returned));
    EXPECT_EQ(0x2u, read[7]);
}

TEST_F(PropertyTest, SupportAndUnknownSetsAreTheDeviceAnswers)
{
    ComPtr<IKsPropertySet> props;
    Make(CLSID_QlCaptureFilter, IID_IKsPropertySet, &props);
    // The same variable serves both queries on purpose. After the first it holds the GET and SET
    // bits, so the 0 expected after the unknown set shows that a failed query clears it.
    DWORD support = 0;
    ASSERT_EQ(S_OK, props->QuerySupported(kPropSetCapPeripheral, KSPROPERTY_CAP_PERIPHERAL_I2C, &support));
    EXPECT_EQ((DWORD)(KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET), support);
    EXPECT_EQ(E_PROP_SET_UNSUPPORTED, props->QuerySupported(kUnknownSet, 0, &support));
    EXPECT_EQ(0u, support);
    // The 99 makes it visible that a failed Get writes 0 to the returned count instead of leaving
    // it alone.
    DWORD data[8] = {0}, returned = 99;
    EXPECT_EQ(E_PROP_SET_UNSUPPORTED, props->Get(kUnknownSet, 0, nullptr, 0, data, sizeof(data), &returned));
    EXPECT_EQ(0u, returned);
    // Here the set is known and only id 7 is not, so the error names the id.
    EXPECT_EQ(E_PROP_ID_UNSUPPORTED, props->Get(kPropSetCapPeripheral, 7, &data[6], 8, data, 32, &returned));
}

// Careless callers get an error, never a crash or a copy past their buffers.
TEST_F(PropertyTest, BadArgumentsAreRefusedBeforeTheDevice)
{
    ComPtr<IKsPropertySet> props;
    Make(CLSID_QlCaptureFilter, IID_IKsPropertySet, &props);
    DWORD data[8] = {0}, returned = 0;
    EXPECT_EQ(E_POINTER, props->Get(kPropSetCapPeripheral, 1, &data[6], 8, data, 32, nullptr));
    // A null instance pointer is an error only together with a length: the small-buffer call
    // further down passes null with length 0 and gets as far as the driver's size answer.
    EXPECT_EQ(E_POINTER, props->Get(kPropSetCapPeripheral, 1, nullptr, 8, data, 32, &returned));
    EXPECT_EQ(E_POINTER, props->Get(kPropSetCapPeripheral, 1, &data[6], 8, nullptr, 32, &returned));
    // The claimed instance length is 1 GiB while the array has 32 bytes. The length has to be
    // turned down before anything is copied by it.
    EXPECT_EQ(E_INVALIDARG, props->Set(kPropSetCapPeripheral, 1, &data[6], 0x40000000, data, 32));
    EXPECT_EQ(E_POINTER, props->QuerySupported(kPropSetCapPeripheral, 0, nullptr));
    // A record too small for the driver: it asks for more room, and nothing was written past the buffer.
    BYTE small[40];
    // The call is told of 32 bytes out of 40. The last eight keep the 0xAB pattern as a guard that
    // shows a write past the stated length.
    memset(small, 0xAB, sizeof(small));
    EXPECT_EQ(
        HRESULT_FROM_WIN32(ERROR_MORE_DATA),
        props->Get(kPropSetCapPeripheral, KSPROPERTY_CAP_PERIPHERAL_I2C, nullptr, 0, small, 32, &returned));
    for (int i = 32; i < 40; ++i)
        EXPECT_EQ(0xAB, small[i]);
    ComPtr<IKsControl> control;
    Make(CLSID_QlCaptureFilter, IID_IKsControl, &control);
    ULONG got = 0;
    KSPROPERTY header = {};
    // A KSPROPERTY takes 24 bytes, so a stated length of 8 cannot hold even the header.
    EXPECT_EQ(E_INVALIDARG, control->KsProperty(&header, 8, data, 32, &got));
    EXPECT_EQ(E_POINTER, control->KsProperty(nullptr, 24, data, 32, &got));
}

// Unlike IKsPropertySet, this interface has the caller build the header, flags included. The same
// structure is passed as property and as data, so the answer lands in s.
TEST_F(PropertyTest, IKsControlPassesRequestsAsTheyAre)
{
    ComPtr<IKsControl> control;
    Make(CLSID_QlCaptureFilter, IID_IKsControl, &control);
    KSPROPERTY_VIDEODECODER_S s = {};
    s.Property.Set = PROPSETID_VIDCAP_VIDEODECODER;
    s.Property.Id = KSPROPERTY_VIDEODECODER_STANDARD;
    s.Property.Flags = KSPROPERTY_TYPE_GET;
    ULONG got = 0;
    ASSERT_EQ(S_OK, control->KsProperty(&s.Property, sizeof(s), &s, sizeof(s), &got));
    EXPECT_EQ(sizeof(s), got);
    // Value was zeroed with the rest of s, so a standard found here was written by the device.
    EXPECT_EQ((ULONG)KS_AnalogVideo_NTSC_M, s.Value);
    std::vector<LoggedRequest> log = RequestsOf(PROPSETID_VIDCAP_VIDEODECODER);
    ASSERT_EQ(1u, log.size());
    // The logged property is the full structure, not just its 24-byte header: what follows the
    // header is passed along too.
    EXPECT_EQ(sizeof(s), log[0].property.size());
    EXPECT_EQ((ULONG)KSPROPERTY_VIDEODECODER_STANDARD, log[0].id);
}

// The TV hardware library routes the video source on the crossbar's output 0 from inputs 0 (tuner), 1
// (composite) and 2 (S-Video): each route is a can-route question and then a route set at the device.
TEST_F(PropertyTest, CrossbarRoutesBecomeKsRouteRequests)
{
    ComPtr<IAMCrossbar> crossbar;
    Make(CLSID_QlCrossbarFilter, IID_IAMCrossbar, &crossbar);
    LONG outputs = 0, inputs = 0;
    ASSERT_EQ(S_OK, crossbar->get_PinCounts(&outputs, &inputs));
    EXPECT_EQ(2, outputs);
    EXPECT_EQ(4, inputs);

    // related is the index of the partner pin on the same side, or -1 for none. Tuner video, input
    // 0, and tuner audio, input 3, name each other, as do outputs 0 and 1.
    struct {
        BOOL input;
        LONG index;
        LONG type;
        LONG related;
    } pins[] = {{TRUE, 0, PhysConn_Video_Tuner, 3},         {TRUE, 1, PhysConn_Video_Composite, -1},
                {TRUE, 2, PhysConn_Video_SVideo, -1},       {TRUE, 3, PhysConn_Audio_Tuner, 0},
                {FALSE, 0, PhysConn_Video_VideoDecoder, 1}, {FALSE, 1, PhysConn_Audio_AudioDecoder, 0}};
    for (const auto& p : pins) {
        // -1 is a real answer for a pin without a partner, so the starting value has to be
        // something else to show that the call wrote it.
        LONG related = -5, type = -5;
        ASSERT_EQ(S_OK, crossbar->get_CrossbarPinInfo(p.input, p.index, &related, &type));
        EXPECT_EQ(p.type, type) << p.input << " " << p.index;
        EXPECT_EQ(p.related, related) << p.input << " " << p.index;
    }

    // No input follows itself, so from the second round on a Route that changed nothing would
    // leave the previous input in place and fail.
    for (LONG input : {2L, 0L, 1L}) {
        stub_->ClearRequests();
        ASSERT_EQ(S_OK, crossbar->Route(0, input));
        EXPECT_EQ(input, stub_->Route(0));
        // Taken before get_IsRoutedTo is called, so a request made by that question cannot disturb
        // the count of two.
        std::vector<LoggedRequest> log = RequestsOf(PROPSETID_VIDCAP_CROSSBAR);
        ASSERT_EQ(2u, log.size());
        EXPECT_EQ((ULONG)KSPROPERTY_CROSSBAR_CAN_ROUTE, log[0].id);
        EXPECT_EQ((ULONG)KSPROPERTY_TYPE_GET, log[0].flags);
        EXPECT_EQ((ULONG)KSPROPERTY_CROSSBAR_ROUTE, log[1].id);
        EXPECT_EQ((ULONG)KSPROPERTY_TYPE_SET, log[1].flags);
        ASSERT_EQ(sizeof(KSPROPERTY_CROSSBAR_ROUTE_S), log[1].property.size());
        KSPROPERTY_CROSSBAR_ROUTE_S sent;
        // The log keeps raw bytes; copying them into a real structure avoids reading it through a
        // pointer that may not be aligned for it.
        memcpy(&sent, log[1].property.data(), sizeof(sent));
        EXPECT_EQ(0u, sent.IndexOutputPin);
        EXPECT_EQ((ULONG)input, sent.IndexInputPin);
        LONG routed = -5;
        ASSERT_EQ(S_OK, crossbar->get_IsRoutedTo(0, &routed));
        EXPECT_EQ(input, routed);
    }

    // Video to the audio output: the driver says it cannot, so nothing is set and the old route stays.
    stub_->ClearRequests();
    // S_FALSE is a success code, so a caller testing with SUCCEEDED would take it for a yes. Route
    // turns the same refusal into a real error.
    EXPECT_EQ(S_FALSE, crossbar->CanRoute(1, 0));
    EXPECT_EQ(E_INVALIDARG, crossbar->Route(1, 0));
    // The loop above routed only output 0, so output 1 still has its starting route, input 3, the
    // tuner's audio.
    EXPECT_EQ(3, stub_->Route(1));
    for (const LoggedRequest& r : RequestsOf(PROPSETID_VIDCAP_CROSSBAR))
        EXPECT_NE((ULONG)KSPROPERTY_TYPE_SET, r.flags);
}

// One channel number in one country's plan for one input type, with the picture carrier expected
// for it.
struct TuneCase {
    const char* what;
    LONG country;
    TunerInputType type;
    LONG channel;
    ULONG frequencyHz; // 0: no such channel
};

// Follows a channel number to a frequency: country and input type select the plan, put_Channel
// looks the number up and sends one frequency request, and the getters must then agree with the
// device.
TEST_F(PropertyTest, TunerChannelsBecomeFrequencyRequestsThroughTheCountryPlan)
{
    ComPtr<IAMTVTuner> tuner;
    Make(CLSID_QlTvTunerFilter, IID_IAMTVTuner, &tuner);
    ASSERT_EQ(S_OK, tuner->put_Mode(AMTUNER_MODE_TV));
    EXPECT_EQ((ULONG)KSPROPERTY_TUNER_MODE_TV, stub_->TunerMode());
    LONG count = 0;
    ASSERT_EQ(S_OK, tuner->get_NumInputConnections(&count));
    EXPECT_EQ(2, count);
    // Input 1 is connected because the rounds below set the input type of index 1.
    ASSERT_EQ(S_OK, tuner->put_ConnectInput(1));
    EXPECT_EQ(1u, stub_->TunerInput());
    LONG connected = -1;
    ASSERT_EQ(S_OK, tuner->get_ConnectInput(&connected));
    EXPECT_EQ(1, connected);
    // With two inputs the valid indexes are 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(E_INVALIDARG, tuner->put_ConnectInput(2));

    // The frequency does not simply grow with the number: US cable 95 lies at 91.25 MHz but cable
    // 100 at 649.25 MHz. US air 4 occupies 66 to 72 MHz with its picture carrier 1.25 MHz above
    // the lower edge, hence 67250000. The order matters too, as the audio check after the loop
    // depends on the last entry.
    const TuneCase cases[] = {
        {"US air 4", 1, TunerInputAntenna, 4, 67250000},
        {"US air 14", 1, TunerInputAntenna, 14, 471250000},
        {"US cable 95", 1, TunerInputCable, 95, 91250000},
        {"US cable 1", 1, TunerInputCable, 1, 73250000},
        {"US air 1 does not exist", 1, TunerInputAntenna, 1, 0},
        {"Germany air 21", 49, TunerInputAntenna, 21, 471250000},
        {"Germany air 5", 49, TunerInputAntenna, 5, 175250000},
        {"unknown country as US", 999, TunerInputCable, 100, 649250000},
    };
    for (const TuneCase& c : cases) {
        // Country and input type must be in place before put_Channel, which picks the plan by
        // them. The log is cleared after both, leaving only what the tuning itself sends.
        ASSERT_EQ(S_OK, tuner->put_CountryCode(c.country));
        ASSERT_EQ(S_OK, tuner->put_InputType(1, c.type));
        stub_->ClearRequests();
        HRESULT hr = tuner->put_Channel(c.channel, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT);
        std::vector<KSPROPERTY_TUNER_FREQUENCY_S> sets;
        for (const LoggedRequest& r : RequestsOf(PROPSETID_TUNER)) {
            // Other tuner requests may share the log. The id selects the tuning ones, and the size
            // check ensures the copy below has a full structure to read.
            if (r.id == KSPROPERTY_TUNER_FREQUENCY &&
                r.property.size() == sizeof(KSPROPERTY_TUNER_FREQUENCY_S)) {
                KSPROPERTY_TUNER_FREQUENCY_S s;
                memcpy(&s, r.property.data(), sizeof(s));
                sets.push_back(s);
            }
        }
        // A number missing from the plan must fail before the device is asked to tune. The
        // read-back checks are skipped, since they describe a successful tune.
        if (c.frequencyHz == 0) {
            EXPECT_EQ(E_INVALIDARG, hr) << c.what;
            EXPECT_TRUE(sets.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(S_OK, hr) << c.what;
        ASSERT_EQ(1u, sets.size()) << c.what;
        EXPECT_EQ(c.frequencyHz, sets[0].Frequency) << c.what;
        EXPECT_EQ((ULONG)c.channel, sets[0].Channel) << c.what;
        // The country goes down as the caller gave it: 999 is sent as 999 although its frequency
        // was taken from the US plan.
        EXPECT_EQ((ULONG)c.country, sets[0].Country) << c.what;
        EXPECT_EQ(c.frequencyHz, stub_->TunerFrequency()) << c.what;
        LONG channel = 0, video = 0, audio = 0;
        ASSERT_EQ(S_OK, tuner->get_Channel(&channel, &video, &audio));
        EXPECT_EQ(c.channel, channel);
        LONG hz = 0;
        ASSERT_EQ(S_OK, tuner->get_VideoFrequency(&hz));
        EXPECT_EQ((LONG)c.frequencyHz, hz);
        // The stub's carriers sit on the plan's frequencies, so the PLL settles.
        LONG strength = -5;
        ASSERT_EQ(S_OK, tuner->SignalPresent(&strength));
        EXPECT_EQ(AMTUNER_SIGNALPRESENT, strength) << c.what;
    }
    // Still tuned to the last case, US cable channel 100. The sound carrier lies 4.5 MHz above the
    // picture in that plan: 649250000 + 4500000 = 653750000.
    LONG audioHz = 0;
    ASSERT_EQ(S_OK, tuner->get_AudioFrequency(&audioHz));
    EXPECT_EQ(649250000 + 4500000, audioHz);

    // The limits follow the country and input type just set. A minimum of 2 agrees with the case
    // above in which US air channel 1 does not exist.
    LONG min = 0, max = 0;
    ASSERT_EQ(S_OK, tuner->put_CountryCode(1));
    ASSERT_EQ(S_OK, tuner->put_InputType(1, TunerInputAntenna));
    ASSERT_EQ(S_OK, tuner->ChannelMinMax(&min, &max));
    EXPECT_EQ(2, min);
    EXPECT_EQ(69, max);
    LONG standards = 0, standard = 0, modes = 0;
    ASSERT_EQ(S_OK, tuner->get_AvailableTVFormats(&standards));
    EXPECT_EQ(AnalogVideo_NTSC_M, standards);
    ASSERT_EQ(S_OK, tuner->get_TVFormat(&standard));
    EXPECT_EQ(AnalogVideo_NTSC_M, standard);
    ASSERT_EQ(S_OK, tuner->GetAvailableModes(&modes));
    EXPECT_EQ(AMTUNER_MODE_TV | AMTUNER_MODE_FM_RADIO, modes);
    // A frequency between carriers: the PLL does not settle.
    ASSERT_EQ(S_OK, tuner->put_Mode(AMTUNER_MODE_FM_RADIO));
    // In FM radio mode the channel argument is the frequency itself in Hz, here 100.1 MHz, and
    // reaches the device without a channel plan.
    ASSERT_EQ(S_OK, tuner->put_Channel(100100000, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT));
    EXPECT_EQ(100100000u, stub_->TunerFrequency());
    // -5 is none of the values SignalPresent reports, so a call that wrote nothing cannot pass for
    // an answer of no signal.
    LONG strength = -5;
    ASSERT_EQ(S_OK, tuner->SignalPresent(&strength));
    EXPECT_EQ(AMTUNER_NOSIGNAL, strength);
    EXPECT_EQ(E_NOTIMPL, tuner->StoreAutoTune());
}

// Separates what the hardware can do from what can be chosen at the moment, and shows that only
// the latter is accepted.
TEST_F(PropertyTest, TvAudioModesAreTheDriverModes)
{
    ComPtr<IAMTVAudio> audio;
    Make(CLSID_QlTvAudioFilter, IID_IAMTVAudio, &audio);
    LONG modes = 0;
    ASSERT_EQ(S_OK, audio->GetHardwareSupportedTVAudioModes(&modes));
    // 0x33 is mono 0x01, stereo 0x02, language A 0x10 and language B 0x20 together. The available
    // modes, 0x13, lack the 0x20.
    EXPECT_EQ(0x33, modes);
    ASSERT_EQ(S_OK, audio->GetAvailableTVAudioModes(&modes));
    EXPECT_EQ(0x13, modes);
    ASSERT_EQ(S_OK, audio->put_TVAudioMode(AMTVAUDIO_MODE_STEREO));
    EXPECT_EQ((ULONG)AMTVAUDIO_MODE_STEREO, stub_->TvAudioMode());
    LONG mode = 0;
    ASSERT_EQ(S_OK, audio->get_TVAudioMode(&mode));
    EXPECT_EQ(AMTVAUDIO_MODE_STEREO, mode);
    // Language B is supported by the hardware but not available now, so it is refused, and the
    // stereo mode set before stays in force.
    EXPECT_EQ(E_INVALIDARG, audio->put_TVAudioMode(AMTVAUDIO_MODE_LANG_B));
    EXPECT_EQ((ULONG)AMTVAUDIO_MODE_STEREO, stub_->TvAudioMode());
}

// The filter must report the device's own limits and pass values through in both directions; the
// stub is read directly to tell a value that arrived from one merely remembered by the filter.
TEST_F(PropertyTest, ProcAmpValuesAndRangesComeFromTheDevice)
{
    ComPtr<IAMVideoProcAmp> procAmp;
    Make(CLSID_QlCaptureFilter, IID_IAMVideoProcAmp, &procAmp);
    struct {
        LONG property;
        LONG min, max, def;
    } ranges[] = {{VideoProcAmp_Brightness, 0, 255, 128},
                  {VideoProcAmp_Contrast, 0, 127, 64},
                  {VideoProcAmp_Hue, -128, 127, 0},
                  {VideoProcAmp_Saturation, 0, 127, 64}};
    for (const auto& r : ranges) {
        LONG min = -1, max = -1, step = -1, def = -1, caps = -1;
        ASSERT_EQ(S_OK, procAmp->GetRange(r.property, &min, &max, &step, &def, &caps)) << r.property;
        EXPECT_EQ(r.min, min);
        EXPECT_EQ(r.max, max);
        EXPECT_EQ(1, step);
        EXPECT_EQ(r.def, def);
        EXPECT_EQ(VideoProcAmp_Flags_Manual, caps);
    }
    // 100 differs from the contrast default of 64 and lies within 0 to 127, so finding it at the
    // stub proves the set arrived.
    ASSERT_EQ(S_OK, procAmp->Set(VideoProcAmp_Contrast, 100, VideoProcAmp_Flags_Manual));
    EXPECT_EQ(100, stub_->ProcAmpValue(VideoProcAmp_Contrast));
    LONG value = 0, flags = 0;
    ASSERT_EQ(S_OK, procAmp->Get(VideoProcAmp_Contrast, &value, &flags));
    EXPECT_EQ(100, value);
    EXPECT_EQ(VideoProcAmp_Flags_Manual, flags);
    // Outside the range: the driver's refusal, and the old value stays.
    EXPECT_EQ(E_INVALIDARG, procAmp->Set(VideoProcAmp_Contrast, 500, VideoProcAmp_Flags_Manual));
    EXPECT_EQ(100, stub_->ProcAmpValue(VideoProcAmp_Contrast));
    // Gain fails for another reason than the 500 above: the device does not have the property at
    // all, so the error is about the id and not the value.
    EXPECT_EQ(E_PROP_ID_UNSUPPORTED, procAmp->Set(VideoProcAmp_Gain, 1, VideoProcAmp_Flags_Manual));
}

// A basic-support answer that claims more than it holds is refused, not read past its end.
TEST_F(PropertyTest, ABrokenRangeAnswerIsRefused)
{
    ComPtr<IAMVideoProcAmp> procAmp;
    Make(CLSID_QlCaptureFilter, IID_IAMVideoProcAmp, &procAmp);
    stub_->BreakProcAmpRanges(true);
    LONG min = -1, max = -1, step = -1, def = -1, caps = -1;
    EXPECT_EQ(E_FAIL, procAmp->GetRange(VideoProcAmp_Brightness, &min, &max, &step, &def, &caps));
    // A refused answer leaves the caller's outputs untouched, so min keeps its starting -1.
    EXPECT_EQ(-1, min);
    // The ranges are still broken here, yet the result is E_POINTER: the null output takes
    // precedence over the bad answer.
    EXPECT_EQ(E_POINTER, procAmp->GetRange(VideoProcAmp_Brightness, nullptr, &max, &step, &def, &caps));
}

// The number of lines follows the current standard, so it is read before and after the switch: 525
// for the NTSC timing, then 625 for PAL B.
TEST_F(PropertyTest, DecoderStandardAndLockComeFromTheDevice)
{
    ComPtr<IAMAnalogVideoDecoder> decoder;
    Make(CLSID_QlCaptureFilter, IID_IAMAnalogVideoDecoder, &decoder);
    LONG v = 0;
    ASSERT_EQ(S_OK, decoder->get_AvailableTVFormats(&v));
    // The available formats are a bit mask of both standards, whereas get_TVFormat below returns
    // the single one in use.
    EXPECT_EQ(AnalogVideo_NTSC_M | AnalogVideo_PAL_B, v);
    ASSERT_EQ(S_OK, decoder->get_NumberOfLines(&v));
    EXPECT_EQ(525, v);
    ASSERT_EQ(S_OK, decoder->put_TVFormat(AnalogVideo_PAL_B));
    ASSERT_EQ(S_OK, decoder->get_TVFormat(&v));
    EXPECT_EQ(AnalogVideo_PAL_B, v);
    ASSERT_EQ(S_OK, decoder->get_NumberOfLines(&v));
    EXPECT_EQ(625, v);
    ASSERT_EQ(S_OK, decoder->get_HorizontalLocked(&v));
    EXPECT_EQ(1, v);
    // The driver has no output switch: its answer comes back.
    EXPECT_EQ(E_PROP_ID_UNSUPPORTED, decoder->put_OutputEnable(0));
}

// The generic back-end tells the capture filter's pins apart by their category.
TEST_F(PropertyTest, PinsAnswerTheirCategoryAndMedium)
{
    ComPtr<IBaseFilter> capture;
    Make(CLSID_QlCaptureFilter, IID_IBaseFilter, &capture);
    struct {
        const wchar_t* pin;
        const GUID* category;
    } cases[] = {{L"Analog Video In", &PIN_CATEGORY_ANALOGVIDEOIN},
                 {L"Capture", &PIN_CATEGORY_CAPTURE},
                 {L"Preview", &PIN_CATEGORY_PREVIEW},
                 {L"MPEG Video In", nullptr}};
    for (const auto& c : cases) {
        ComPtr<IPin> pin;
        *pin.Out() = PinByName(capture.Get(), c.pin);
        ASSERT_TRUE(pin);
        ComPtr<IKsPropertySet> props;
        ASSERT_EQ(S_OK, pin->QueryInterface(IID_IKsPropertySet, props.OutVoid()));
        GUID category = GUID_NULL;
        DWORD returned = 0;
        HRESULT hr = props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                                sizeof(category), &returned);
        // A null category in the table marks a pin that has none. It must say so with an error
        // instead of returning an empty GUID as a success.
        if (!c.category) {
            EXPECT_EQ(E_PROP_ID_UNSUPPORTED, hr);
            continue;
        }
        ASSERT_EQ(S_OK, hr);
        EXPECT_EQ(sizeof(GUID), returned);
        EXPECT_TRUE(IsEqualGUID(*c.category, category));
        // The category can be read but not set; even writing back the value just read is refused.
        EXPECT_EQ(E_PROP_ID_UNSUPPORTED, props->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0,
                                                    &category, sizeof(category)));
    }
    ComPtr<IPin> analog;
    *analog.Out() = PinByName(capture.Get(), L"Analog Video In");
    ComPtr<IKsPropertySet> props;
    ASSERT_EQ(S_OK, analog->QueryInterface(IID_IKsPropertySet, props.OutVoid()));
    REGPINMEDIUM medium = {};
    DWORD returned = 0;
    ASSERT_EQ(S_OK, props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_MEDIUM, nullptr, 0, &medium, sizeof(medium),
                               &returned));
    // Only the first field of the medium's class GUID is compared, which is enough to tell a
    // filled-in medium from the zeroed one passed in.
    EXPECT_EQ(0xb0c94bc4u, medium.clsMedium.Data1);
}

// Each filter must name exactly one page, its own.
TEST_F(PropertyTest, EachFilterNamesItsPropertyPage)
{
    struct {
        const CLSID* filter;
        const CLSID* page;
    } cases[] = {{&CLSID_QlCaptureFilter, &CLSID_QlCapturePage},
                 {&CLSID_QlCrossbarFilter, &CLSID_QlCrossbarPage},
                 {&CLSID_QlTvTunerFilter, &CLSID_QlTvTunerPage},
                 {&CLSID_QlTvAudioFilter, &CLSID_QlTvAudioPage}};
    for (const auto& c : cases) {
        ComPtr<ISpecifyPropertyPages> specify;
        Make(*c.filter, IID_ISpecifyPropertyPages, &specify);
        CAUUID pages = {0, nullptr};
        ASSERT_EQ(S_OK, specify->GetPages(&pages));
        // Fatal, because the next line reads element 0 and an empty list would have none.
        ASSERT_EQ(1u, pages.cElems);
        EXPECT_TRUE(IsEqualGUID(*c.page, pages.pElems[0]));
        // GetPages hands over an array from the COM task allocator, and freeing it is the caller's
        // duty.
        CoTaskMemFree(pages.pElems);
    }
}

} // namespace
