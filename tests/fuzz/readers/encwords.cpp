// The word files the capture driver loads into the encoder chip at every capture start (the .HDR and .PAR
// files HKLM Software\Quar Lon names): read by the driver's text rule, then turned by the chip into encoder
// settings, and one picture coded with them. The input is the header file, a NUL byte, and the parameter
// file (without the NUL, no parameter file: the chip's own words).
#include "fuzz.h"

#include "card/encchip.h"
#include "encload.h"
#include "encparam/encparam.h"
#include "encparam/encsettings.h"
#include "encparam/encwords.h"

#include <string.h>

namespace
{

bool SetUp()
{
    // The registry names the files by full path, as the TV program stores them.
    char hdr[MAX_PATH], par[MAX_PATH];
    GetFullPathNameA("FUZZ.HDR", sizeof(hdr), hdr, nullptr);
    GetFullPathNameA("FUZZ.PAR", sizeof(par), par, nullptr);
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quar Lon", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr))
        return false;
    bool ok = !RegSetValueExA(key, "HdrFilePath", 0, REG_SZ, (const BYTE*)hdr, (DWORD)strlen(hdr) + 1) &&
              !RegSetValueExA(key, "ParFilePath", 0, REG_SZ, (const BYTE*)par, (DWORD)strlen(par) + 1);
    RegCloseKey(key);
    return ok;
}

// The word files the TV program writes for each recording format.
void Seeds(std::vector<FuzzBytes>* out)
{
    const struct {
        const char* format;
        const char* standard;
        double mbps;
    } presets[] = {
        {"720x480 DVD", "NTSC", 6.0},
        {"352x288 MPEG1", "PAL", 1.2},
        {"352x240 VCD", "NTSC", 1.15},
    };
    EncParamMotionAlloc();
    for (const auto& p : presets) {
        EncParamRead(nullptr);
        double mbps = p.mbps;
        int vbr = 0;
        char abr[32] = "224", ahz[32] = "44.1K Hz";
        EncParamPreset(p.format, p.standard, &mbps, &vbr, abr, sizeof(abr), ahz, sizeof(ahz));
        EncParamCheck();
        EncRateControlInit();
        EncHdrWrite("SEED.HDR");
        EncParWrite("SEED.PAR");
        FuzzBytes b = FuzzReadFile("SEED.HDR");
        b.push_back(0);
        FuzzBytes par = FuzzReadFile("SEED.PAR");
        b.insert(b.end(), par.begin(), par.end());
        out->push_back(b);
    }
    EncParamMotionFree();
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("0000\r\n01b3\r\n"),
    FUZZ_TOKEN("2001\r\n"),
    FUZZ_TOKEN("01b5\r\n"),
    FUZZ_TOKEN("ffff\r\n"),
    FUZZ_TOKEN("\r\n"),
    FUZZ_TOKEN("FFFFFFFFF"),
    FUZZ_TOKEN("\x00"),
    {nullptr, 0},
};

void Run(const uint8_t* data, size_t size)
{
    const uint8_t* nul = (const uint8_t*)memchr(data, 0, size);
    const size_t hdrSize = nul ? (size_t)(nul - data) : size;
    DeleteFileA("FUZZ.PAR");
    if (!FuzzWriteFile("FUZZ.HDR", data, hdrSize) ||
        (nul && !FuzzWriteFile("FUZZ.PAR", nul + 1, size - hdrSize - 1)))
        return FuzzFail("the word files could not be written");

    ENC_LOADED loaded;
    EncWordsLoad(&loaded);
    FUZZ_CHECK(!loaded.header.empty() && loaded.header.size() < ENC_HEADER_CAPACITY &&
                   !loaded.param.empty() && loaded.param.size() < ENC_PARAM_CAPACITY,
               "%u header and %u parameter words loaded", (unsigned)loaded.header.size(),
               (unsigned)loaded.param.size());
    const int type = EncVideoType(loaded.header, 3);
    FUZZ_CHECK(type >= 1 && type <= 3, "picture class %d", type);

    EncoderChip chip;
    if (!chip.Configure(loaded.header.data(), loaded.header.size(), loaded.param.data(), loaded.param.size()))
        return FuzzFail("the chip took neither the words nor its own");
    const MpvEncoderConfig c = chip.Config();
    FUZZ_CHECK(c.width > 0 && c.height > 0, "the chip codes %d x %d pictures", c.width, c.height);
    // One picture at the sizes up to CIF (larger ones cost the run its speed, not coverage).
    if (c.width * c.height > 352 * 288)
        return;
    const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
    std::vector<BYTE> y((size_t)c.width * c.height, 90), cb((size_t)cw * ch, 110), cr(cb);
    for (size_t i = 0; i < y.size(); i++)
        y[i] = (BYTE)(i * 7 + i / c.width * 3);
    FUZZ_CHECK(chip.FeedPicture(y.data(), cb.data(), cr.data(), c.width, cw), "the chip took no picture");
    chip.Finish();
    std::vector<BYTE> es(chip.BytesReady());
    es.resize(chip.TakeBytes(es.data(), es.size()));
    FUZZ_CHECK(es.size() >= 4 && es[0] == 0 && es[1] == 0 && es[2] == 1 && es[3] == 0xB3,
               "the chip's stream does not begin with a sequence header");
}

const FuzzReader kReader = {
    "encwords", "the driver's .HDR/.PAR word files into the encoder chip (platform/card/direct, card/model)",
    Seeds, kTokens, 40 * 1024, SetUp, Run, false,
};

} // namespace

FUZZ_READER(kReader);
