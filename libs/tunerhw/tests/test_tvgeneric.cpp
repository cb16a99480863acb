// The generic DirectShow back-end through tunerhw.dll, as the remote panel and the tray helper use it:
// loaded at run time, commands through the two exports, a test capture device chosen by detection. The
// device's call log shows the crossbar routes, the tuner calls and the picture-control values.
#include "gencap_world.h"
#include "regsnapshot.h"

#include "tunerhw/tvparam.h"

#include <gtest/gtest.h>

using namespace tunerhw_test;

namespace
{

// Detection goes by the device's name. This one matches no known chipset, so the library ends on
// the generic path, and the helpers use the same name to pick this device's lines out of the call
// log.
const char kDevice[] = "Acme TV Capture";

// The library held by this process, its exports taken by name.
struct Library {
    // Null when the load failed and again after Free. The two export pointers stay null if the
    // load or the lookup failed, which Load checks before it calls them.
    HMODULE module = nullptr;
    PFN_SETTVPARAM set = nullptr;
    PFN_GETTVPARAM get = nullptr;
    Library()
    {
        module = LoadLibraryA(testsupport::HostPathToWin(TUNERHW_DLL_PATH).c_str());
        if (module) {
            // The step through void* keeps compilers from warning about a cast between unlike
            // function pointer types.
            set = reinterpret_cast<PFN_SETTVPARAM>(
                reinterpret_cast<void*>(GetProcAddress(module, "SetTVParam")));
            get = reinterpret_cast<PFN_GETTVPARAM>(
                reinterpret_cast<void*>(GetProcAddress(module, "GetTVParam")));
        }
    }
    // Unloads ahead of the destructor, for tests that look at what the unload leaves behind. The
    // export pointers keep their old addresses, so neither may be called afterwards.
    void Free()
    {
        if (module)
            FreeLibrary(module);
        // Without this reset the destructor would release the same module a second time.
        module = nullptr;
    }
    ~Library() { Free(); }
};

// Fixture for the tests below. Load checks with ASSERT, which leaves only Load itself: after a
// failure there the calling test runs on, and its later failures are only consequences.
class GenericDll : public GenCapWorld
{
  protected:
    // The library with the device of this set-up loaded on the generic path.
    void Load(Library& lib, const GenCapConfig& config, int value = TV_DRV_GENERIC)
    {
        // The device has to be registered before the load command, because that command runs the
        // detection.
        AddDevice(kDevice, &config);
        ASSERT_TRUE(lib.set && lib.get);
        ASSERT_EQ(TV_OK, lib.set(TVP_LOAD_DRIVER, value));
        ASSERT_EQ(TV_DRV_GENERIC, lib.get(TVP_DRIVER_TYPE));
        // Drops what detection and start-up logged, so that the exact call lists in the tests hold
        // only the calls of their own commands.
        GenCapLogClear();
    }
    static std::vector<std::string> Calls(const char* begin) { return DeviceCalls(kDevice, begin); }
};

TEST_F(GenericDll, AnUnknownDeviceIsDrivenOnTheGenericPath)
{
    Library lib;
    AddDevice(kDevice);
    // Another chipset is asked for on purpose: the detected device decides, not the requested
    // value.
    ASSERT_EQ(TV_OK, lib.set(TVP_LOAD_DRIVER, TV_DRV_BT878));
    EXPECT_EQ(TV_DRV_GENERIC, lib.get(TVP_DRIVER_TYPE));
    const std::vector<std::string> lines = DetectionLines();
    // Stops the test before the index size() - 2 can wrap around on a short list.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("OK, Set known video decoder to 2098", lines[lines.size() - 2]);
    EXPECT_EQ("WDM Video Capture Filter found", lines.back());
    // Loading the library raises this flag until the process has loaded its driver, so 0 shows
    // that the load gave the hold back.
    EXPECT_EQ("0", Flag("drvInitial"));
}

// The routes of each source on a card's usual crossbar: inputs 0 tuner, 1 composite, 2 S-Video,
// 3 auxiliary, 4 tuner sound, 5 line sound; outputs 0 video decoder, 1 audio decoder.
struct RouteCase {
    int source;
    // Expected calls, written as Route(output,input). Sound is routed before the picture, and the
    // test compares the order too.
    const char* audio;
    const char* video;
};

const RouteCase kRoutes[] = {
    {TV_SOURCE_COMPOSITE, "Route(1,5)", "Route(0,1)"},
    {TV_SOURCE_SVIDEO, "Route(1,5)", "Route(0,2)"},
    {TV_SOURCE_CAMERA, "Route(1,5)", "Route(0,3)"},
    {TV_SOURCE_FM, "Route(1,4)", "Route(0,0)"},
    {TV_SOURCE_TUNER_CABLE, "Route(1,4)", "Route(0,0)"},
    {TV_SOURCE_TUNER_ANTENNA, "Route(1,4)", "Route(0,0)"},
};

class Routes : public GenericDll, public ::testing::WithParamInterface<RouteCase>
{
};

TEST_P(Routes, EachSourceRoutesItsSoundAndPicture)
{
    // For example, S-Video must give Route(1,5) and then Route(0,2): line sound to the audio
    // decoder, then input 2 to the video decoder.
    const RouteCase& c = GetParam();
    Library lib;
    Load(lib, DefaultConfig());
    EXPECT_EQ(TV_OK, lib.set(TVP_SOURCE, c.source));
    EXPECT_EQ((std::vector<std::string>{c.audio, c.video}), Calls("Route"));
}

INSTANTIATE_TEST_SUITE_P(Table, Routes, ::testing::ValuesIn(kRoutes));

TEST_F(GenericDll, APinZeroGivesWayToALaterPinOfItsType)
{
    GenCapConfig config = DefaultConfig();
    // The position in this array is the pin number. Composite sits on 0 and 4 and S-Video on 2 and
    // 6, so one type has a pin 0 to give up and the other does not.
    const long inputs[] = {PhysConn_Video_Composite, PhysConn_Video_Tuner,     PhysConn_Video_SVideo,
                           PhysConn_Audio_Line,      PhysConn_Video_Composite, PhysConn_Audio_Tuner,
                           PhysConn_Video_SVideo};
    config.inputCount = ARRAYSIZE(inputs);
    memcpy(config.inputTypes, inputs, sizeof(inputs));
    Library lib;
    Load(lib, config);
    EXPECT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_COMPOSITE));
    EXPECT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_SVIDEO));
    // Composite from pin 4, not pin 0; S-Video from the first of its pins (2), not the later one (6).
    EXPECT_EQ((std::vector<std::string>{"Route(1,3)", "Route(0,4)", "Route(1,3)", "Route(0,2)"}),
              Calls("Route"));
}

TEST_F(GenericDll, TheFirstVideoDecoderAndTheLastAudioDecoderOutputAreUsed)
{
    GenCapConfig config = DefaultConfig();
    // Both decoder types appear twice: audio on outputs 0 and 3, video on 1 and 2. The expected
    // Route(3,5) and Route(1,2) therefore tell the last audio output and the first video output
    // apart from their doubles.
    const long outputs[] = {PhysConn_Audio_AudioDecoder, PhysConn_Video_VideoDecoder,
                            PhysConn_Video_VideoDecoder, PhysConn_Audio_AudioDecoder};
    config.outputCount = ARRAYSIZE(outputs);
    memcpy(config.outputTypes, outputs, sizeof(outputs));
    Library lib;
    Load(lib, config);
    EXPECT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_SVIDEO));
    EXPECT_EQ((std::vector<std::string>{"Route(3,5)", "Route(1,2)"}), Calls("Route"));
}

TEST_F(GenericDll, WithoutCrossbarSourcesRouteNothing)
{
    GenCapConfig config = DefaultConfig();
    config.crossbar = 0;
    Library lib;
    Load(lib, config);
    // A missing crossbar is no error for the caller: the source is accepted and simply nothing is
    // routed.
    EXPECT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_SVIDEO));
    EXPECT_TRUE(Calls("Route").empty());
    EXPECT_TRUE(Calls("CanRoute").empty());
    // A source outside the six is refused by the command.
    EXPECT_EQ(TV_ERR_RANGE, lib.set(TVP_SOURCE, 7));
}

// Picture values on the device's own ranges: the set scales 0..255 into min..max and keeps the property's
// flags; the get scales back.
struct PictureCase {
    int command;
    long min, max;
    long flags;
    int value;
    // Each expected device value equals min + value * (max - min + 1) / 256, rounded down. With
    // -10000..10000, 255 gives 255 * 20001 / 256 = 19922, hence 9922 and not the maximum.
    long device;
    // Need not equal the value that was set. On 0..200, 128 is stored as 100, and 100 * 256 / 201
    // is about 127.4, which reads back as 127.
    int readBack;
};

const PictureCase kPictures[] = {
    {TVP_BRIGHTNESS, -10000, 10000, VideoProcAmp_Flags_Manual, 255, 9922, 255},
    {TVP_BRIGHTNESS, -10000, 10000, VideoProcAmp_Flags_Manual, 128, 0, 128},
    {TVP_BRIGHTNESS, -10000, 10000, VideoProcAmp_Flags_Manual, 0, -10000, 0},
    {TVP_CONTRAST, 0, 255, VideoProcAmp_Flags_Manual, 200, 200, 200},
    {TVP_CONTRAST, 0, 255, VideoProcAmp_Flags_Auto, 17, 17, 17},
    {TVP_HUE, -180, 180, VideoProcAmp_Flags_Manual, 0, -180, 0},
    {TVP_HUE, -180, 180, VideoProcAmp_Flags_Auto, 64, -90, 64},
    {TVP_SATURATION, 0, 200, VideoProcAmp_Flags_Manual, 128, 100, 127},
    {TVP_SATURATION, 0, 200, VideoProcAmp_Flags_Manual, 255, 200, 255},
};

class Picture : public GenericDll, public ::testing::WithParamInterface<PictureCase>
{
};

TEST_P(Picture, ValuesAreScaledToTheDevicesRange)
{
    const PictureCase& c = GetParam();
    // Works only while the picture commands are numbered consecutively in the order of the
    // DirectShow properties, where brightness is 0, contrast 1, hue 2 and saturation 3.
    const long property = c.command - TVP_BRIGHTNESS;
    GenCapConfig config = DefaultConfig();
    GenCapControl& control = config.controls[property];
    control.min = c.min;
    control.max = c.max;
    control.flags = c.flags;
    // Starts at the middle of the range. In the rows that set 128 on -10000..10000 and on 0..200
    // this already is the target, so they also show that an unchanged value is still written.
    control.value = (c.min + c.max) / 2;
    Library lib;
    Load(lib, config);
    EXPECT_EQ(TV_OK, lib.set(c.command, c.value));
    char set[64];
    snprintf(set, sizeof(set), "Set(%ld,%ld,%ld)", property, c.device, c.flags);
    // Exactly one write is expected, carrying the flags the control already had, so an automatic
    // control stays automatic.
    EXPECT_EQ(std::vector<std::string>{set}, Calls("Set"));
    // The set reads the value back once it is written.
    const std::vector<std::string> log = DeviceLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(std::string(kDevice) + ": Get(" + std::to_string(property) + ")", log.back());
    EXPECT_EQ(c.readBack, lib.get(c.command));
}

INSTANTIATE_TEST_SUITE_P(Table, Picture, ::testing::ValuesIn(kPictures));

TEST_F(GenericDll, PictureControlsTheDeviceLacksReadAsUnsupported)
{
    GenCapConfig config = DefaultConfig();
    // Two ways for a control to be unusable: hue is absent, and saturation has equal limits, which
    // leaves nothing to scale into. In both cases the set answers TV_OK without writing, and only
    // the get tells the caller.
    config.controls[GENCAP_HUE].present = 0;
    config.controls[GENCAP_SATURATION].min = 50;
    config.controls[GENCAP_SATURATION].max = 50;
    Library lib;
    Load(lib, config);
    EXPECT_EQ(TV_OK, lib.set(TVP_HUE, 10));
    EXPECT_EQ(TV_ERR_UNSUPPORTED, lib.get(TVP_HUE));
    EXPECT_EQ(TV_OK, lib.set(TVP_SATURATION, 10));
    EXPECT_EQ(TV_ERR_UNSUPPORTED, lib.get(TVP_SATURATION)) << "an empty range";
    EXPECT_TRUE(Calls("Set").empty());
    // The other controls keep working, so the refusal is made per control and not for the whole
    // device.
    EXPECT_EQ(128, lib.get(TVP_BRIGHTNESS));
    EXPECT_EQ(TV_ERR_RANGE, lib.set(TVP_BRIGHTNESS, 256));

    // Changing the local structure does nothing by itself: it has to be handed to the device
    // again, and the driver is reloaded before the checks.
    config.procAmp = 0;
    GenCapSetConfig(kDevice, &config);
    ASSERT_EQ(TV_OK, lib.set(TVP_LOAD_DRIVER, TV_DRV_GENERIC));
    EXPECT_EQ(TV_OK, lib.set(TVP_BRIGHTNESS, 10));
    EXPECT_EQ(TV_ERR_UNSUPPORTED, lib.get(TVP_BRIGHTNESS));
}

// Channels on the tuner sources: the tuner's input type from the source, its channel with the sub-channels
// it reports, and the signal it then reports.
TEST_F(GenericDll, CableAndAntennaChannelsTuneThroughTheDriversTuner)
{
    GenCapConfig config = DefaultConfig();
    // Distinct values, so that the put_Channel call shows whether each sub-channel read by
    // get_Channel is passed back in its own place.
    config.videoSub = 7;
    config.audioSub = 9;
    Library lib;
    Load(lib, config);

    ASSERT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    // Choosing the source makes device calls of its own, which would spoil the complete list
    // compared next.
    GenCapLogClear();
    EXPECT_EQ(TV_OK, lib.set(TVP_CHANNEL, 5));
    // The order matters: the input type is set first, the current sub-channels are read before the
    // channel is written, and the signal is asked for only after tuning.
    EXPECT_EQ((std::vector<std::string>{"put_InputType(0,0)", "get_Channel", "put_Channel(5,7,9)",
                                        "SignalPresent"}),
              DeviceCalls(kDevice, ""));
    EXPECT_EQ(66, lib.get(TVP_TUNER_STATUS));
    EXPECT_EQ(TV_ERR_NO_CARRIER, lib.set(TVP_CHANNEL, 6)) << "no carrier on channel 6";
    EXPECT_EQ(0, lib.get(TVP_TUNER_STATUS));

    ASSERT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_TUNER_ANTENNA));
    GenCapLogClear();
    EXPECT_EQ(TV_OK, lib.set(TVP_CHANNEL, 3));
    // The second argument is the DirectShow input type: 0 for cable, 1 for antenna.
    EXPECT_EQ(std::vector<std::string>{"put_InputType(0,1)"}, Calls("put_InputType"));
    EXPECT_EQ(std::vector<std::string>{"put_Channel(3,7,9)"}, Calls("put_Channel"));

    // Not a tuner source: nothing reaches the tuner.
    ASSERT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_COMPOSITE));
    GenCapLogClear();
    EXPECT_EQ(TV_ERR_NOT_TUNER, lib.set(TVP_CHANNEL, 3));
    EXPECT_TRUE(Calls("put_Channel").empty());
}

TEST_F(GenericDll, ATunerThatCannotMeasureTheSignalCountsAsReceiving)
{
    GenCapConfig config = DefaultConfig();
    // DirectShow's answer for a tuner that cannot measure strength. It must not be read as a lack
    // of signal, or no channel on such a device would ever count as tuned.
    config.strength = AMTUNER_HASNOSIGNALSTRENGTH;
    Library lib;
    Load(lib, config);
    ASSERT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    EXPECT_EQ(TV_OK, lib.set(TVP_CHANNEL, 3));
    EXPECT_EQ(66, lib.get(TVP_TUNER_STATUS));
    // An unmeasurable strength does not turn every channel into a success: one without a carrier
    // is still refused.
    EXPECT_EQ(TV_ERR_NO_CARRIER, lib.set(TVP_CHANNEL, 4));
}

TEST_F(GenericDll, AChannelTheTunerRefusesIsNotReportedAsTuned)
{
    GenCapConfig config = DefaultConfig();
    config.maxChannel = 69;
    Library lib;
    Load(lib, config);
    ASSERT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    // Puts the tuner on a channel with a carrier first; without that, a wrong success for channel
    // 99 could not show up.
    ASSERT_EQ(TV_OK, lib.set(TVP_CHANNEL, 5));
    GenCapLogClear();
    // The tuner stays on channel 5, which has a carrier; channel 99 does not exist there.
    EXPECT_EQ(TV_ERR_NO_CARRIER, lib.set(TVP_CHANNEL, 99));
    EXPECT_EQ(std::vector<std::string>{"put_Channel(99,-1,-1)"}, Calls("put_Channel"));
    // Asking for the signal after the refusal would measure channel 5 and make the failed change
    // look like a success.
    EXPECT_TRUE(Calls("SignalPresent").empty());
}

TEST_F(GenericDll, WithoutTunerNoChannelIsTuned)
{
    GenCapConfig config = DefaultConfig();
    config.tuner = 0;
    Library lib;
    Load(lib, config);
    // The source can still be chosen, as that needs no tuner; only the channel change and the
    // status show that it is missing.
    ASSERT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    EXPECT_EQ(TV_ERR_NO_CARRIER, lib.set(TVP_CHANNEL, 5));
    EXPECT_EQ(0, lib.get(TVP_TUNER_STATUS));
}

// What the generic path answers for the functions the standard interfaces do not carry.
struct AnswerCase {
    // True sends the command through the set export, false through the get export, where value is
    // not used.
    bool set;
    DWORD command;
    int value;
    int result;
};

const AnswerCase kAnswers[] = {
    {true, TVP_AUDIO_ENABLE, 1, TV_ERR_NO_FUNCTION},
    {true, TVP_AUDIO_MODE, 3, TV_OK},
    {false, TVP_AUDIO_STATUS, 0, 6},
    {false, TVP_REMOTE_KEY, 0, 0},
    {true, TVP_TUNER_PLL, 0x12348EA0, 255},
    {true, TVP_GPIO_ENABLE, 1, TV_ERR_UNSUPPORTED},
    {true, TVP_GPIO_DATA, 1, TV_ERR_UNSUPPORTED},
    {false, TVP_GPIO_ENABLE, 0, TV_ERR_UNSUPPORTED},
    {false, TVP_GPIO_DATA, 0, TV_ERR_UNSUPPORTED},
    {true, TVP_DECODER_REFRESH, 0, TV_OK},
    {true, TVP_FINE_TUNE, 130, TV_ERR_NO_CARRIER},
};

class Answers : public GenericDll, public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(Answers, FunctionsBeyondTheStandardInterfaces)
{
    const AnswerCase& c = GetParam();
    Library lib;
    Load(lib, DefaultConfig());
    // With a tuner source chosen, no answer can come from the TV_ERR_NOT_TUNER refusal that
    // channel changes meet on other sources.
    ASSERT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    GenCapLogClear();
    EXPECT_EQ(c.result, c.set ? lib.set(c.command, c.value) : lib.get(c.command));
    EXPECT_TRUE(Calls("put_Channel").empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Answers, ::testing::ValuesIn(kAnswers));

TEST_F(GenericDll, FmRadioIsNotOffered)
{
    // Declared before the library, so the window outlives it and its number stays valid for as
    // long as the library is loaded.
    CountingWindow tv;
    SetFolder("hWndVFW", tv.Decimal());
    Library lib;
    Load(lib, DefaultConfig());
    EXPECT_EQ(TV_ERR_NO_FUNCTION, lib.set(TVP_FM_FREQUENCY, 98500));
}

TEST_F(GenericDll, WithoutAnyDeviceTheGenericPathAnswersWithoutTuning)
{
    Library lib;
    // With no device present the load still succeeds, and the lack shows only in the later
    // answers: no carrier, status 0 and unsupported picture controls.
    ASSERT_EQ(TV_OK, lib.set(TVP_LOAD_DRIVER, TV_DRV_GENERIC));
    EXPECT_EQ(TV_DRV_GENERIC, lib.get(TVP_DRIVER_TYPE));
    EXPECT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_TUNER_CABLE));
    EXPECT_EQ(TV_ERR_NO_CARRIER, lib.set(TVP_CHANNEL, 5));
    EXPECT_EQ(0, lib.get(TVP_TUNER_STATUS));
    EXPECT_EQ(TV_ERR_UNSUPPORTED, lib.get(TVP_BRIGHTNESS));
}

TEST_F(GenericDll, FreeingTheLibraryLetsTheDeviceGo)
{
    {
        Library lib;
        Load(lib, DefaultConfig());
        ASSERT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_COMPOSITE));
        EXPECT_GT(GenCapLiveObjects(), 0);
        // Freed explicitly while lib is still in scope; its destructor then finds a null module
        // and does nothing.
        lib.Free();
    }
    // Load emptied the log, so this one entry belongs to the release and not to objects dropped
    // during detection.
    EXPECT_EQ(1u, Calls("destroyed").size());
    EXPECT_EQ(0, GenCapLiveObjects()) << "the kept crossbar and the capture filter were released";
}

// A device named like the encoder card's capture driver is taken for the encoder card, which has no
// fallback to the generic path.
TEST_F(GenericDll, AStreamPciDeviceIsTakenForTheEncoderCard)
{
    UnconfiguredCardKey qltv("Software\\Morvane\\QLTV");
    Library lib;
    AddDevice("Acme MPEG Stream PCI Capture");
    EXPECT_EQ(TV_ERR_BUSY, lib.set(TVP_LOAD_DRIVER, TV_DRV_BT878)) << "no encoder card configured";
    // The type stays on the encoder card although its start failed, unlike the next test, where a
    // failed start ends on the generic type.
    EXPECT_EQ(TV_DRV_QL5840, lib.get(TVP_DRIVER_TYPE));
    const std::vector<std::string> lines = DetectionLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("OK, Set known video decoder to 5840", lines[lines.size() - 2]);
    EXPECT_EQ("0", Flag("drvInitial"));
}

// The shared library knows every chipset: one whose back-end does not start leaves the generic path.
TEST_F(GenericDll, ARecognisedChipsetWithoutItsBackEndFallsBackToTheDevice)
{
    ScratchRegPath cxtv(HKEY_LOCAL_MACHINE, "Software\\Morvane\\CXTV");
    Library lib;
    AddDevice("Conexant 2388x Video Capture");
    // TV_ERR_BUSY reports that the recognised chipset did not start. The library is usable all the
    // same, as the type and the routes below show.
    EXPECT_EQ(TV_ERR_BUSY, lib.set(TVP_LOAD_DRIVER, TV_DRV_BT878));
    EXPECT_EQ(TV_DRV_GENERIC, lib.get(TVP_DRIVER_TYPE));
    EXPECT_EQ(TV_OK, lib.set(TVP_SOURCE, TV_SOURCE_SVIDEO));
    // The log was not cleared after the load, so this exact list also shows that loading routes
    // nothing by itself.
    EXPECT_EQ((std::vector<std::string>{"Route(1,5)", "Route(0,2)"}),
              DeviceCalls("Conexant 2388x Video Capture", "Route"));
}

} // namespace
