#include "encparam/encsections.h"
#include "encparam/encsettings.h"

#include "enctestsupport.h"
#include "testsupport.h"

#include <control.h>
#include <gtest/gtest.h>
#include <strmif.h>

using namespace testsupport;
using namespace enctest;

namespace
{

// The country's TV format code that the module gets when it asks. Tests set it before the call
// under test.
int g_tvFormat = 1;
int CurrentTVFormat()
{
    return g_tvFormat;
}

// The capture filter's analog decoder as the encoder card's graph code would lend it.
class FakeDecoder : public IAMAnalogVideoDecoder
{
  public:
    HRESULT WINAPI QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        // IUnknown is answered in any case. With hasDecoder off the decoder interface is refused,
        // which plays a capture filter without an analog decoder.
        if (IsEqualIID(riid, IID_IUnknown) || (hasDecoder && IsEqualIID(riid, IID_IAMAnalogVideoDecoder))) {
            *out = static_cast<IAMAnalogVideoDecoder*>(this);
            // The handed-out pointer is counted as COM requires, so a test can tell from refs
            // whether the module released it.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG WINAPI AddRef() override { return ++refs; }
    // Nothing is deleted at zero, because the object is a member of the fixture and not on the
    // heap.
    ULONG WINAPI Release() override { return --refs; }
    HRESULT WINAPI get_AvailableTVFormats(LONG*) override { return E_NOTIMPL; }
    HRESULT WINAPI put_TVFormat(LONG standard) override
    {
        // Appending keeps the number of calls as well as the values, so a format that is set twice
        // is noticed.
        formats.push_back(standard);
        return S_OK;
    }
    HRESULT WINAPI get_TVFormat(LONG*) override { return E_NOTIMPL; }
    HRESULT WINAPI get_HorizontalLocked(LONG*) override { return E_NOTIMPL; }
    HRESULT WINAPI put_VCRHorizontalLocking(LONG) override { return E_NOTIMPL; }
    HRESULT WINAPI get_VCRHorizontalLocking(LONG*) override { return E_NOTIMPL; }
    HRESULT WINAPI get_NumberOfLines(LONG*) override { return E_NOTIMPL; }
    HRESULT WINAPI put_OutputEnable(LONG) override { return E_NOTIMPL; }
    HRESULT WINAPI get_OutputEnable(LONG*) override { return E_NOTIMPL; }

    bool hasDecoder = true;
    // Starts at the fixture's own reference. A count of 1 after a call means that every reference
    // taken was given back.
    ULONG refs = 1;
    std::vector<LONG> formats;
};

// A graph's media control that writes what it was asked into a shared journal.
class FakeControl : public IMediaControl
{
  public:
    // Several controls share one journal, so the order of calls across graphs can be checked. The
    // name and the journal are kept as pointers and must outlive the control.
    FakeControl(const char* name, std::string* journal) : name_(name), journal_(journal) {}
    HRESULT WINAPI QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts are enough, since these objects live on the test's stack and are not freed
    // through Release.
    ULONG WINAPI AddRef() override { return 2; }
    ULONG WINAPI Release() override { return 1; }
    HRESULT WINAPI GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT WINAPI GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT WINAPI GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT WINAPI Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    HRESULT WINAPI Run() override { return Note("Run"); }
    HRESULT WINAPI Pause() override { return Note("Pause"); }
    HRESULT WINAPI Stop() override { return Note("Stop"); }
    HRESULT WINAPI GetState(LONG, OAFilterState*) override { return E_NOTIMPL; }
    HRESULT WINAPI RenderFile(BSTR) override { return E_NOTIMPL; }
    HRESULT WINAPI AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    HRESULT WINAPI get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT WINAPI get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT WINAPI StopWhenReady() override { return E_NOTIMPL; }

  private:
    // Each entry ends with a blank: pausing the pair swv and swa gives "swv:Pause swa:Pause ", and
    // expected texts need that last blank too.
    HRESULT Note(const char* what)
    {
        *journal_ += std::string(name_) + ":" + what + " ";
        return S_OK;
    }
    const char* name_;
    std::string* journal_;
};

// Null stands for having no capture graph.
FakeDecoder* g_decoder = nullptr;
// The slots are in order of preference: the first graph present is the one paused, with slots 1
// and 2, software video and audio, handled together.
IMediaControl* g_controls[MPGEN_PAUSE_GRAPHS] = {};
bool g_muted = false;
// Counted apart from g_muted, because two toggles cancel out and would look like none.
int g_muteCommands = 0;

// Both interfaces begin with the three IUnknown methods, so QueryInterface lands in FakeDecoder. A
// call of another IBaseFilter method through this pointer would hit an unrelated decoder method,
// so code under test that starts to use one needs a real fake filter here.
IBaseFilter* DecoderFilter()
{
    // Only IUnknown's QueryInterface is called through the filter pointer.
    return g_decoder ? reinterpret_cast<IBaseFilter*>(static_cast<IUnknown*>(g_decoder)) : nullptr;
}
void PauseControls(IMediaControl* controls[MPGEN_PAUSE_GRAPHS])
{
    // Empty slots are copied as null, and no reference is added for the others.
    for (int i = 0; i < MPGEN_PAUSE_GRAPHS; i++)
        controls[i] = g_controls[i];
}
int SoundMuted()
{
    return g_muted;
}
void SendMute()
{
    // Because the command toggles, sending it while the sound is already muted would switch the
    // sound on. The module has to ask SoundMuted first.
    g_muteCommands++;
    g_muted = !g_muted; // the panel's mute command toggles the sound
}

const std::vector<std::string> kStandardValue = {"VideoStandard"};

class EncSectionsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The TV hardware library writes the standard under this third key too; a TV program run in this
        // prefix leaves it there, and the module's own writes are told apart by its absence (it comes back
        // with the saved values at the end).
        HKEY key;
        // The fixture's members are constructed before SetUp runs, so quarlon_ has already saved
        // the value deleted here. If the key cannot be opened, this step is passed over.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ENC_KEY_QUARLON, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, "VideoStandard");
            RegCloseKey(key);
        }
        LogClear();
        g_tvFormat = 1;
        EncParamSetTVFormatSource(CurrentTVFormat);
        g_decoder = &decoder_;
        for (auto& c : g_controls)
            c = nullptr;
        g_muted = false;
        g_muteCommands = 0;
        // This is the module's own global and outlives a test. Left at 1, it would turn the next
        // test's first toggle into a resume.
        mpgenPaused = 0;
        // The order must match the fields of MPGENHOOKS, as the initializer goes by position.
        MPGENHOOKS hooks = {DecoderFilter, PauseControls, SoundMuted, SendMute};
        MPGenSetHooks(&hooks);
    }
    void TearDown() override
    {
        // The hooks lead to decoder_, which is destroyed with the fixture, so they are taken out
        // before that.
        MPGenSetHooks(nullptr);
        EncParamSetTVFormatSource(nullptr);
        g_decoder = nullptr;
    }
    // IniText returns \x01 for a missing key unless told otherwise, so a comparison with an empty
    // text proves that the key exists and is empty.
    std::string Param(const char* key) { return IniText(ENC_SECTION_PARAM, key); }
    std::string Prdef(const char* key) { return IniText(ENC_SECTION_PRDEF, key); }

    FakeDecoder decoder_;
    ScopedFile ini_{WinDirFile("MVNTVFM.INI")};
    // Three different keys hold a value of the same name. Each guard restores its own key when the
    // fixture is destroyed, which happens after TearDown.
    ScopedRegValues kestral_{HKEY_LOCAL_MACHINE, ENC_KEY_KESTRAL, kStandardValue};
    ScopedRegValues quarlon_{HKEY_LOCAL_MACHINE, ENC_KEY_QUARLON, kStandardValue};
    ScopedRegValues quarLon_{HKEY_LOCAL_MACHINE, ENC_KEY_QUAR_LON, kStandardValue};
};

TEST(EncFormatFind, DialogTextsAndSchedulerWords)
{
    // Both the dialog's long texts and the scheduler's bare words lead to one suffix. SVCD
    // contains VCD, so a lookup by substring has to rule out SVCD first. Case does not matter, SIF
    // shares VCD, and an empty or null text means MPEG2.
    struct Case {
        const char* text;
        const char* suffix;
    } cases[] = {
        {"704x480/704x576 DVD", "DVD"},
        {"DVD", "DVD"},
        {"704x480/704x576 MPEG2", "MPEG2"},
        {"MPEG2", "MPEG2"},
        {"480x480/480x576 SVCD", "SVCD"},
        {"SVCD", "SVCD"},
        {"352x480/352x576 HalfD1", "HALF"},
        {"HALF", "HALF"},
        {"352x240/352x288 VCD", "VCD"},
        {"VCD", "VCD"},
        {"SIF", "VCD"},
        {"352x240/352x288 MPEG1", "MPEG1"},
        {"MPEG1", "MPEG1"},
        {"", "MPEG2"},
        {nullptr, "MPEG2"},
        {"svcd", "SVCD"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.suffix, EncFormatFind(c.text)->suffix) << (c.text ? c.text : "(null)");
}

TEST_F(EncSectionsTest, PresetDefaultsAndRoundTrip)
{
    struct Case {
        const char* format;
        double bps;
        int vbr;
        const char* abs;
        const char* ahz;
    } defaults[] = {
        {"SVCD", 2.40, 0, "224", "44.1K Hz"},  {"VCD", 1.152, 0, "224", "44.1K Hz"},
        {"SIF", 1.152, 0, "224", "44.1K Hz"},  {"MPEG1", 1.15, 0, "224", "44.1K Hz"},
        {"DVD", 6.00, 0, "384", "48.0K Hz"},   {"HALF", 2.00, 0, "224", "44.1K Hz"},
        {"MPEG2", 6.00, 0, "384", "48.0K Hz"},
    };
    for (const auto& c : defaults) {
        double bps = 0;
        // -1 is not a possible result, so the check below fails if the load leaves vbr untouched.
        int vbr = -1;
        char abs[ENC_AUDIO_TEXT_SIZE], ahz[ENC_AUDIO_TEXT_SIZE];
        EncParamPresetLoad(c.format, &bps, &vbr, abs, sizeof(abs), ahz, sizeof(ahz));
        EXPECT_DOUBLE_EQ(c.bps, bps) << c.format;
        EXPECT_EQ(c.vbr, vbr) << c.format;
        EXPECT_STREQ(c.abs, abs) << c.format;
        EXPECT_STREQ(c.ahz, ahz) << c.format;
    }

    // A VCD preset of 1.152 Mbit/s is stored as "1.15"; SIF shares the VCD keys.
    EncParamPresetSave("352x240/352x288 VCD", 1.152, 1, "192", "44.1K Hz");
    EXPECT_EQ("1.15", IniText(ENC_SECTION, "BpsVCD"));
    EXPECT_EQ("1", IniText(ENC_SECTION, "VbrVCD"));
    EXPECT_EQ("192", IniText(ENC_SECTION, "ABsVCD"));
    double bps;
    int vbr;
    char abs[8], ahz[ENC_AUDIO_TEXT_SIZE];
    EncParamPresetLoad("SIF", &bps, &vbr, abs, sizeof(abs), ahz, sizeof(ahz));
    // The stored text has two decimals, so the third is lost for good: 1.152 goes in and 1.15
    // comes out.
    EXPECT_DOUBLE_EQ(1.15, bps);
    EXPECT_EQ(1, vbr);
    EXPECT_STREQ("192", abs);

    // The dialog's HalfD1 and the scheduler's HALF are one preset; SVCD never touches VCD.
    EncParamPresetSave("352x480/352x576 HalfD1", 3.5, 0, "224", "48.0K Hz");
    EncParamPresetLoad("HALF", &bps, &vbr, abs, sizeof(abs), ahz, sizeof(ahz));
    EXPECT_DOUBLE_EQ(3.5, bps);
    EXPECT_STREQ("48.0K Hz", ahz);
    EncParamPresetSave("480x480/480x576 SVCD", 2.5, 0, "224", "44.1K Hz");
    EXPECT_EQ("2.50", IniText(ENC_SECTION, "BpsSVCD"));
    // Saving SVCD must leave the VCD key as it was, even though one name ends in the other.
    EXPECT_EQ("1.15", IniText(ENC_SECTION, "BpsVCD"));

    // Any non-zero Vbr counts as 1; hostile texts stay within their buffers.
    IniPut(ENC_SECTION, "VbrDVD", "5");
    IniPut(ENC_SECTION, "ABsDVD", std::string(300, '9').c_str());
    IniPut(ENC_SECTION, "BpsDVD", "nan");
    // Room for three characters and the terminator, so the 300 nines come back as 999.
    char small[4];
    EncParamPresetLoad("DVD", &bps, &vbr, small, sizeof(small), ahz, sizeof(ahz));
    EXPECT_EQ(1, vbr);
    EXPECT_STREQ("999", small);
    // An unreadable bit rate gives 0, not the DVD default of 6.00, which applies only while the
    // key is missing.
    EXPECT_EQ(0.0, bps);
}

TEST_F(EncSectionsTest, KeyDefaults)
{
    char text[64];
    // The call carries no default. It is looked up by section and key, so a missing key still
    // gives NTSC here.
    EncIniGetText(ENC_SECTION, "Standard", text, sizeof(text));
    EXPECT_STREQ("NTSC", text);
    EncIniGetText(ENC_SECTION, "File", text, sizeof(text));
    EXPECT_STREQ(".\\ZU2000.MPG", text);
    EncIniGetText(ENC_SECTION, "MPEG2_MAX_BPS", text, sizeof(text));
    EXPECT_STREQ("15.00", text);
    EncIniGetText(ENC_SECTION_PARAM, "AudioSamples", text, sizeof(text));
    EXPECT_STREQ("44.1K Hz", text);
    EncIniGetText(ENC_SECTION, "Format", text, sizeof(text));
    // A text key without a default of its own reads as empty; the number AutoInc below reads as 0
    // in the same way.
    EXPECT_STREQ("", text);
    EXPECT_EQ(85, EncIniGetInt(ENC_SECTION, "GainControlValue"));
    EXPECT_EQ(1000, EncIniGetInt(ENC_SECTION, "SourceDelay"));
    EXPECT_EQ(1, EncIniGetInt(ENC_SECTION, "PlayStopEOF"));
    EXPECT_EQ(1, EncIniGetInt(ENC_SECTION_PARAM, "VBR"));
    EXPECT_EQ(0, EncIniGetInt(ENC_SECTION, "AutoInc"));
    IniPut(ENC_SECTION, "SourceDelay", "250");
    // Once stored, the value wins over the default of 1000.
    EXPECT_EQ(250, EncIniGetInt(ENC_SECTION, "SourceDelay"));
}

TEST(EncParamTVStandard, Codes)
{
    // 1, 2 and 4 are NTSC, 36 and 37 have names of their own, and 16 and 19 are SECAM. The
    // remaining codes tried here, 0 among them, come out as PAL.
    struct Case {
        int code;
        const char* name;
    } cases[] = {{1, "NTSC"},   {2, "NTSC"},   {4, "NTSC"}, {5, "PAL"},  {36, "PAL_M"}, {37, "PAL_N"},
                 {16, "SECAM"}, {19, "SECAM"}, {20, "PAL"}, {32, "PAL"}, {144, "PAL"},  {0, "PAL"}};
    for (const auto& c : cases) {
        char name[ENC_STANDARD_SIZE];
        EncParamTVStandard(c.code, name, sizeof(name));
        EXPECT_STREQ(c.name, name) << c.code;
    }
}

TEST_F(EncSectionsTest, SetSourceFindsTheInputsStandard)
{
    IniPut(ENC_SECTION, "StdTuner", "NTSC");
    IniPut(ENC_SECTION, "StdSVideo", "SECAM");
    IniPut(ENC_SECTION, "StdCamera", "PAL_M");
    IniPut(ENC_SECTION, "StdComposite", "PAL");
    // 37 means PAL_N, unlike the NTSC stored for the tuner, so the result shows which of the two
    // was used.
    g_tvFormat = 37;
    struct Case {
        const char* source;
        const char* standard;
    } cases[] = {
        {"Tuner", "PAL_N"}, // the tuner follows the country's format, whatever was stored for it
        {"tuner", "PAL_N"},   {"SVideo", "SECAM"},  {"Camera", "PAL_M"},
        {"Composite", "PAL"}, {"something", "PAL"},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that a standard from the previous one cannot pass for a
        // result.
        char standard[ENC_STANDARD_SIZE] = "";
        EncParamSetSource(c.source, standard, sizeof(standard));
        EXPECT_STREQ(c.standard, standard) << c.source;
        // The name is matched without regard to case but stored as given: tuner stays in lower
        // case. The unknown name ends up with PAL and is stored as well.
        EXPECT_EQ(c.source, Param("Source"));
        EXPECT_EQ(c.standard, Param("Standard"));
        EXPECT_EQ(c.source, Prdef("Source"));
        EXPECT_EQ(c.standard, Prdef("Standard"));
    }
    EXPECT_EQ("NTSC", IniText(ENC_SECTION, "StdTuner")) << "looking up never stores";
    // The null pointer alone must prevent the write, as the size still claims 32 bytes. The INI
    // sections are updated all the same.
    EncParamSetSource("Tuner", nullptr, 32); // the standard buffer is optional
    EXPECT_EQ("PAL_N", Param("Standard"));
}

TEST_F(EncSectionsTest, StoreSourceKeepsEachInputsStandard)
{
    // The buffer works both ways: it brings the chosen standard in and, for the tuner, takes the
    // corrected one out.
    char standard[ENC_STANDARD_SIZE] = "PAL_M";
    EncParamStoreSource("SVideo", standard, sizeof(standard));
    EXPECT_EQ("PAL_M", IniText(ENC_SECTION, "StdSVideo"));
    EXPECT_EQ("SVideo", Param("Source"));
    EXPECT_EQ("PAL_M", Prdef("Standard"));

    strcpy(standard, "SECAM");
    EncParamStoreSource("Composite", standard, sizeof(standard));
    EXPECT_EQ("SECAM", IniText(ENC_SECTION, "StdComposite"));

    g_tvFormat = 2;
    strcpy(standard, "SECAM");
    EncParamStoreSource("Tuner", standard, sizeof(standard));
    // Format 2 is NTSC, so the tuner drops the SECAM passed in. The caller's buffer, the tuner's
    // own key and the recording section all get NTSC.
    EXPECT_STREQ("NTSC", standard);
    EXPECT_EQ("NTSC", IniText(ENC_SECTION, "StdTuner"));
    EXPECT_EQ("NTSC", Param("Standard"));
}

TEST_F(EncSectionsTest, SourceIsPal)
{
    // Source 1 looks for PAL or SECAM anywhere in its stored text, so xPALx and SECAM-L count,
    // while PAL_M is excepted and lower-case pal is not found. Sources 4 and 5 go by the TV format
    // instead: 37 gives 1 and 36 gives 0. Source 3 gives 0 even with format 32.
    struct Case {
        int source;
        const char* svideo;
        int tvFormat;
        int pal;
    } cases[] = {
        {1, "PAL_M", 1, 0},    {1, "PAL_N", 1, 1}, {1, "PAL", 1, 1},   {1, "SECAM", 1, 1},
        {1, "NTSC_443", 1, 0}, {1, "NTSC", 1, 0},  {1, "xPALx", 1, 1}, {1, "SECAM-L", 1, 1},
        {1, "ntsc", 1, 0},     {1, "pal", 1, 0},   {5, "PAL", 37, 1},  {4, "PAL", 36, 0},
        {5, "PAL", 4, 0},      {5, "PAL", 5, 1},   {3, "PAL", 32, 0},  {0, "PAL", 1, 0},
    };
    for (const auto& c : cases) {
        // Only source 1 reads this key. For the other rows the PAL stored here must make no
        // difference.
        IniPut(ENC_SECTION, "StdSVideo", c.svideo);
        g_tvFormat = c.tvFormat;
        EXPECT_EQ(c.pal, MPGenSourceIsPal(c.source)) << c.source << " " << c.svideo << " " << c.tvFormat;
    }
    // The camera is source 2 and has its own key, which is judged by the same text rule.
    IniPut(ENC_SECTION, "StdCamera", "SECAM");
    EXPECT_EQ(1, MPGenSourceIsPal(2));
}

TEST_F(EncSectionsTest, SourceSetSelectsTheDecoderFormat)
{
    IniPut(ENC_SECTION, "StdSVideo", "PAL_M");
    IniPut(ENC_SECTION, "StdComposite", "PAL");
    IniPut(ENC_SECTION, "StdCamera", "SECAM");
    IniPut(ENC_SECTION, "StdTuner", "NTSC");
    // The order of the rows matters: source 3 writes no words, so its row expects the Tuner and
    // NTSC left by the row before.
    struct Case {
        int source;
        int tvFormat;
        const char* word;     // [QL5840] Source afterwards
        const char* standard; // [QL5840] Standard afterwards
        // For the tuner the stored word and the decoder's format come from different places: with
        // format 35 the word is NTSC from StdTuner, while the decoder gets PAL_I.
        LONG analog;
        DWORD videoStandard;
    } cases[] = {
        {1, 1, "SVideo", "PAL_M", AnalogVideo_NTSC_M, 0}, // PAL-M is a 525-line format
        {0, 1, "Composite", "PAL", AnalogVideo_PAL_B, 1},
        {2, 1, "Camera", "SECAM", AnalogVideo_PAL_B, 1},
        {5, 35, "Tuner", "NTSC", AnalogVideo_PAL_I, 1}, // the tuner takes the TV format itself
        {4, 2, "Tuner", "NTSC", AnalogVideo_NTSC_M, 0},
        {3, 32, "Tuner", "NTSC", AnalogVideo_NTSC_M, 0}, // FM: nothing written, NTSC-M
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        g_tvFormat = c.tvFormat;
        // Cleared per case, so that the size check below means exactly one call for this source.
        decoder_.formats.clear();
        MPGenSourceSet(c.source);
        EXPECT_EQ(c.word, IniText(ENC_SECTION, "Source"));
        EXPECT_EQ(c.standard, IniText(ENC_SECTION, "Standard"));
        ASSERT_EQ(1u, decoder_.formats.size());
        EXPECT_EQ(c.analog, decoder_.formats[0]);
        EXPECT_EQ(c.videoStandard, RegDword(HKEY_LOCAL_MACHINE, ENC_KEY_KESTRAL, "VideoStandard"));
        EXPECT_EQ(c.videoStandard, RegDword(HKEY_LOCAL_MACHINE, ENC_KEY_QUAR_LON, "VideoStandard"));
    }
    // Starts as true, so that the result below must come from the lookup itself.
    bool present = true;
    RegDword(HKEY_LOCAL_MACHINE, ENC_KEY_QUARLON, "VideoStandard", &present);
    // SetUp deleted this value, so finding it now would mean that the module had written it.
    EXPECT_FALSE(present) << "VideoStandard goes under two of the three keys";
    EXPECT_EQ(1u, decoder_.refs) << "the decoder interface is released";
}

TEST_F(EncSectionsTest, TVFormatToAnalogStandard)
{
    // 36 is PAL-M, a 525-line format, and therefore goes with NTSC_M and 0. Code 5 does too,
    // although EncParamTVStandard names it PAL: the two mappings are separate, and a change to one
    // does not reach the other.
    struct Case {
        int code;
        LONG analog;
        DWORD videoStandard;
    } cases[] = {
        {32, AnalogVideo_PAL_B, 1},  {45, AnalogVideo_PAL_B, 1},  {49, AnalogVideo_PAL_B, 1},
        {33, AnalogVideo_PAL_D, 1},  {48, AnalogVideo_PAL_D, 1},  {40, AnalogVideo_PAL_H, 1},
        {35, AnalogVideo_PAL_I, 1},  {1, AnalogVideo_NTSC_M, 0},  {4, AnalogVideo_NTSC_M, 0},
        {5, AnalogVideo_NTSC_M, 0},  {36, AnalogVideo_NTSC_M, 0}, {16, AnalogVideo_PAL_B, 1},
        {144, AnalogVideo_PAL_B, 1},
    };
    for (const auto& c : cases) {
        decoder_.formats.clear();
        MPGenSetTVFormat(c.code);
        ASSERT_EQ(1u, decoder_.formats.size()) << c.code;
        EXPECT_EQ(c.analog, decoder_.formats[0]) << c.code;
        EXPECT_EQ(c.videoStandard, RegDword(HKEY_LOCAL_MACHINE, ENC_KEY_QUAR_LON, "VideoStandard")) << c.code;
    }

    // Without a graph, or with a filter that has no decoder, only the registry value is written.
    decoder_.hasDecoder = false;
    decoder_.formats.clear();
    // The last case left 1 in the registry, so the 0 that 36 gives proves a fresh write even
    // without a decoder.
    MPGenSetTVFormat(36);
    EXPECT_TRUE(decoder_.formats.empty());
    EXPECT_EQ(0u, RegDword(HKEY_LOCAL_MACHINE, ENC_KEY_KESTRAL, "VideoStandard"));
    g_decoder = nullptr;
    // With no filter at all, 16 turns the value from 0 back to 1, which again can only come from
    // this call.
    MPGenSetTVFormat(16);
    EXPECT_EQ(1u, RegDword(HKEY_LOCAL_MACHINE, ENC_KEY_KESTRAL, "VideoStandard"));
}

TEST_F(EncSectionsTest, PauseToggleTakesTheFirstGraphAndTheSoundFollows)
{
    std::string journal;
    FakeControl hw("hw", &journal), swVideo("swv", &journal), swAudio("swa", &journal), rec("rec", &journal),
        preview("pre", &journal);
    struct Case {
        // In slot order: hardware, software video, software audio, recording, preview. In the
        // first row the preview is present too, yet only the hardware graph may be called.
        IMediaControl* present[MPGEN_PAUSE_GRAPHS];
        const char* paused;
        const char* resumed;
    } cases[] = {
        {{&hw, nullptr, nullptr, &rec, &preview}, "hw:Pause ", "hw:Run "},
        {{nullptr, &swVideo, &swAudio, &rec, &preview}, "swv:Pause swa:Pause ", "swv:Run swa:Run "},
        {{nullptr, &swVideo, nullptr, nullptr, &preview}, "swv:Pause ", "swv:Run "},
        {{nullptr, nullptr, nullptr, &rec, &preview}, "rec:Pause ", "rec:Run "},
        {{nullptr, nullptr, nullptr, nullptr, &preview}, "pre:Pause ", "pre:Run "},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < MPGEN_PAUSE_GRAPHS; i++)
            g_controls[i] = c.present[i];
        journal.clear();
        g_muteCommands = 0;
        MPGenPauseToggle();
        // The whole journal is compared, so a call to a graph of lower preference would fail the
        // case.
        EXPECT_EQ(c.paused, journal);
        EXPECT_EQ(1, mpgenPaused);
        EXPECT_TRUE(g_muted) << "pausing mutes the sound";
        journal.clear();
        MPGenPauseToggle();
        EXPECT_EQ(c.resumed, journal);
        EXPECT_EQ(0, mpgenPaused);
        EXPECT_FALSE(g_muted) << "resuming brings the sound back";
        // One command for the pause and one for the resume. More would mean that the mute was sent
        // without need.
        EXPECT_EQ(2, g_muteCommands);
    }

    // Pausing while muted sends nothing; resuming while not muted neither.
    g_muted = true;
    g_muteCommands = 0;
    MPGenPauseToggle();
    // Plays a user who switches the sound on during the pause. Resuming must then send nothing,
    // since the toggle would mute it again. The preview graph of the last case is still in place,
    // so both calls do toggle.
    g_muted = false;
    MPGenPauseToggle();
    EXPECT_EQ(0, g_muteCommands);

    // No graph: nothing toggles.
    for (auto& control : g_controls)
        control = nullptr;
    MPGenPauseToggle();
    // With no graph to act on, the state must stay at 0; otherwise the next real pause would be
    // taken for a resume.
    EXPECT_EQ(0, mpgenPaused);
    EXPECT_EQ(0, g_muteCommands);
}

TEST_F(EncSectionsTest, RecordStopPutsTheUsersDefaultsBack)
{
    // The two sections hold different VBR values, so a copy of VBR would be noticed at the end.
    IniPut(ENC_SECTION_PARAM, "VBR", "0");
    IniPut(ENC_SECTION_PARAM, "Format", "VCD");
    IniPut(ENC_SECTION_PRDEF, "Format", "704x480/704x576 MPEG2");
    IniPut(ENC_SECTION_PRDEF, "Bitrate", "8.00");
    IniPut(ENC_SECTION_PRDEF, "VBR", "1");
    IniPut(ENC_SECTION_PRDEF, "File", "C:\\rec\\my.avi");
    EncParamRestoreDefaults();
    EXPECT_EQ("704x480/704x576 MPEG2", Param("Format"));
    EXPECT_EQ("8.00", Param("Bitrate"));
    // Keys that the defaults section lacks are filled from their built-in defaults: audio bit
    // rate, sampling rate, source and standard.
    EXPECT_EQ("224", Param("AudioBitrate"));
    EXPECT_EQ("44.1K Hz", Param("AudioSamples"));
    EXPECT_EQ("Tuner", Param("Source"));
    EXPECT_EQ("NTSC", Param("Standard"));
    // The old extension is replaced, not added to: my.avi becomes my.MPG. A name without one, such
    // as D:\\show below, simply gets .MPG.
    EXPECT_EQ("C:\\rec\\my.MPG", Param("File"));
    // The file name also goes to this global, and the two must agree.
    EXPECT_STREQ("C:\\rec\\my.MPG", mpgenRecordFile);
    EXPECT_EQ("0", Param("VBR")) << "VBR is not copied back";

    // An empty name becomes .\ZU2000.MPG, and the extension fixer gives a name that begins with a dot the
    // capture default KS001 (as the recording start does without its file dialog).
    IniPut(ENC_SECTION_PRDEF, "File", "");
    EncParamRestoreDefaults();
    EXPECT_EQ("KS001.MPG", Param("File"));
    IniPut(ENC_SECTION_PRDEF, "File", "D:\\show");
    EncParamRestoreDefaults();
    EXPECT_EQ("D:\\show.MPG", Param("File"));
}

// A scheduled recording's parameters replace the recording section; at its end the user's defaults come
// back, but the scheduled VBR value stays.
TEST_F(EncSectionsTest, ScheduledRecordingCopies)
{
    IniPut(ENC_SECTION_PARAM, "VBR", "1");
    IniPut(ENC_SECTION_PARAM, "Source", "SVideo");
    IniPut(ENC_SECTION_SCHLR, "Format", "SVCD");
    IniPut(ENC_SECTION_SCHLR, "Bitrate", "2.40");
    IniPut(ENC_SECTION_SCHLR, "VBR", "0");
    IniPut(ENC_SECTION_SCHLR, "File", "C:\\rec\\0817_2000.MPG");
    // The argument ends up as RecordTS in the defaults section, while the scheduled values go to
    // the recording section.
    EncParamCopyScheduled(1);
    EXPECT_EQ("SVCD", Param("Format"));
    EXPECT_EQ("2.40", Param("Bitrate"));
    EXPECT_EQ("0", Param("VBR"));
    EXPECT_EQ("C:\\rec\\0817_2000.MPG", Param("File"));
    // Had the key been left out of the copy, IniText would return \x01; had a default been used,
    // it would be 224.
    EXPECT_EQ("", Param("AudioBitrate")) << "a missing scheduled key is copied as empty";
    EXPECT_EQ("SVideo", Param("Source")) << "the source is not part of the copy";
    EXPECT_EQ("1", Prdef("RecordTS"));

    EncParamRestoreDefaults();
    // No Format was stored in the defaults section, so the built-in DVD is what comes back.
    EXPECT_EQ("DVD", Param("Format"));
    // The 0 is the scheduled value. The user's earlier 1 was overwritten by the copy and is not
    // restored.
    EXPECT_EQ("0", Param("VBR"));
}

TEST_F(EncSectionsTest, DialogStoreWritesTheThreeSections)
{
    ENCRECPARAMS p = {};
    strcpy(p.source, "Composite");
    strcpy(p.standard, "PAL");
    strcpy(p.format, "352x240/352x288 VCD");
    p.bitrateMbps = 1.152;
    p.vbr = 0;
    strcpy(p.audioBitrate, "224");
    strcpy(p.audioSamples, "44.1K Hz");
    strcpy(p.file, "C:\\rec\\a.MPG");
    // The name is 19 characters long, so the fill begins on its terminator and runs to the end of
    // the field.
    memset(p.format + 19, 'x', sizeof(p.format) - 19); // not terminated: cut, never overrun
    EncParamDialogStore(&p);
    const char* sections[] = {ENC_SECTION, ENC_SECTION_PARAM, ENC_SECTION_PRDEF};
    for (const char* s : sections) {
        SCOPED_TRACE(s);
        // Written with two decimals, just as the presets are: 1.152 becomes 1.15.
        EXPECT_EQ("1.15", IniText(s, "Bitrate"));
        EXPECT_EQ("Composite", IniText(s, "Source"));
        EXPECT_EQ("PAL", IniText(s, "Standard"));
        EXPECT_EQ("C:\\rec\\a.MPG", IniText(s, "File"));
        EXPECT_EQ("224", IniText(s, "AudioBitrate"));
        EXPECT_EQ("44.1K Hz", IniText(s, "AudioSamples"));
        // The text is cut at 31 characters, 19 of the name and 12 of the fill.
        EXPECT_EQ("352x240/352x288 VCD" + std::string(12, 'x'), IniText(s, "Format"));
    }
    EXPECT_EQ("0", Param("VBR"));
    EXPECT_EQ("0", Prdef("VBR"));
    // The first section gets no VBR key, unlike the other two. The default (none) comes back only
    // because the key is missing.
    EXPECT_EQ("(none)", IniText(ENC_SECTION, "VBR", "(none)"));
}

} // namespace
