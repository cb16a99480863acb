// The encoder header-word file (.HDR, named by HKLM Software\Quar Lon HdrFilePath) as the audio encoder
// filter reads it at every Run to choose its sampling frequency, which it stores back in Audio SampleFreq.
#include "fuzz.h"

#include "encparam/encparam.h"
#include "encparam/encsettings.h"
#include "encparam/encwords.h"
#include "filtercommon/regsettings.h"
#include "mpaudioenc/audioenccore.h"

namespace
{

bool SetUp()
{
    char hdr[MAX_PATH];
    // The registry gets a full path, resolved against the scratch current folder, so the value
    // names the same file that Run writes by its bare name.
    GetFullPathNameA("FUZZ.HDR", sizeof(hdr), hdr, nullptr);
    RegSettings machine(HKEY_LOCAL_MACHINE, AUDIOENC_MACHINE_KEY);
    return machine.SetString(AUDIOENC_HDR_VALUE, hdr) && machine.SetDword(AUDIOENC_AUTO_VALUE, 1);
}

// The header-word files the TV program writes for each recording format.
void Seeds(std::vector<FuzzBytes>* out)
{
    const struct {
        const char* format;
        const char* standard;
    } presets[] = {{"VCD", "NTSC"}, {"SVCD", "PAL"}, {"DVD", "PAL"}, {"MPEG2", "NTSC"}, {"HALF", "PAL"}};
    EncParamMotionAlloc();
    for (const auto& p : presets) {
        // The calls down to EncHdrWrite hand over no parameter object, so they work on shared
        // state and their order matters; each preset starts again from here.
        EncParamRead(nullptr);
        double mbps = 4.0;
        int vbr = 0;
        char abr[32] = "224", ahz[32] = "44.1K Hz";
        EncParamPreset(p.format, p.standard, &mbps, &vbr, abr, sizeof(abr), ahz, sizeof(ahz));
        EncParamCheck();
        EncRateControlInit();
        EncHdrWrite("SEED.HDR");
        out->push_back(FuzzReadFile("SEED.HDR"));
    }
    EncParamMotionFree();
}

// "FFFFFFFFF" is nine hex digits, 36 bits, so it overflows a 32-bit word.
const FuzzToken kTokens[] = {
    FUZZ_TOKEN("0000\r\n01b3\r\n"),
    FUZZ_TOKEN("1600\r\n"),
    FUZZ_TOKEN("1e0\r\n"),
    FUZZ_TOKEN("0x"),
    FUZZ_TOKEN("\r\n"),
    FUZZ_TOKEN("-1"),
    FUZZ_TOKEN("FFFFFFFFF"),
    {nullptr, 0},
};

void Run(const uint8_t* data, size_t size)
{
    if (!FuzzWriteFile("FUZZ.HDR", data, size))
        return FuzzFail("the header-word file could not be written");
    RegSettings machine(HKEY_LOCAL_MACHINE, AUDIOENC_MACHINE_KEY);
    // 2 is neither code accepted below, so a choice that stores nothing, or a code left by the
    // previous case, cannot pass the check.
    machine.SetDword(AUDIOENC_FREQ_VALUE, 2);
    const long hz = AudioSelectFrequency();
    FUZZ_CHECK(hz == 44100 || hz == 48000, "frequency %ld chosen", hz);
    const DWORD code = machine.GetDword(AUDIOENC_FREQ_VALUE, 99);
    // 48000 must be stored as 1 and 44100 as 0; a missing value reads as 99 and fails too.
    FUZZ_CHECK(code == (hz == 48000 ? 1u : 0u), "frequency %ld stored as code %lu", hz, (unsigned long)code);
    // Reads the file directly by name, without the registry path, and must reach the same
    // frequency.
    FUZZ_CHECK(AudioHdrFileFrequency("FUZZ.HDR") == hz, "the file's frequency differs from the choice");
}

const FuzzReader kReader = {
    "audiohdr", "the .HDR word file the audio encoder filter chooses its frequency from (filters/mpaudioenc)",
    Seeds,      kTokens,
    4 * 1024,   SetUp,
    Run,        false,
};

} // namespace

FUZZ_READER(kReader);
