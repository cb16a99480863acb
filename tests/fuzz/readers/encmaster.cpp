// The encoder's MasterParameters file: read into a parameter set, checked, and turned into the header words
// and parameter words the capture driver loads; the header words are then read back the way the encoder chip
// takes them.
#include "fuzz.h"

#include "encparam/encparam.h"
#include "encparam/encwords.h"
#include "mpvenc/mpvenc.h"

#include <string.h>

namespace
{

// The suite's template, and copies of it with other GOP, size, standard and rate lines.
void Seeds(std::vector<FuzzBytes>* out)
{
    if (!EncParamWriteTemplate("MasterParameters"))
        return;
    FuzzBytes t = FuzzReadFile("MasterParameters");
    out->push_back(t);
    const struct {
        const char* from;
        const char* to;
    } edits[] = {
        {"15        // N", "12        // N"},          {"3         // M", "1         // M"},
        {"2         // video_format", "1         // video_format"}, {"0         // pic_size", "3         // pic_size"},
        {"4000000.0 ", "1150000.0 "},                  {"0         // rate control", "1         // rate control"},
    };
    std::string text(t.begin(), t.end());
    for (const auto& e : edits) {
        size_t at = text.find(e.from);
        if (at == std::string::npos)
            continue;
        std::string edited = text;
        edited.replace(at, strlen(e.from), e.to);
        out->push_back(FuzzBytes(edited.begin(), edited.end()));
    }
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("// "), FUZZ_TOKEN("9000000"), FUZZ_TOKEN("4 4 63 63"), FUZZ_TOKEN("3 3 31 31"),
    FUZZ_TOKEN("7 7 1023 1023"), FUZZ_TOKEN("1e15"), FUZZ_TOKEN("15000000.0"), {nullptr, 0},
};

void Run(const uint8_t* data, size_t size)
{
    if (!FuzzWriteFile("MasterParameters", data, size))
        return FuzzFail("MasterParameters could not be written");
    ENCPARAMSET set = {};
    std::vector<ENCMOTION> motion(ENC_MOTION_ENTRIES);
    set.motion_data = motion.data();
    EncParamRead(&set, "MasterParameters");
    EncParamCheck(&set);
    EncRateControlInit(&set);

    ENCHDRBUF hdr;
    const int bytes = EncHdrBuild(&set, &hdr);
    FUZZ_CHECK(bytes > 0 && bytes <= ENC_HDR_BUFFER_BYTES && bytes % 8 == 0, "a header of %d bytes", bytes);
    std::vector<uint16_t> words(ENC_PAR_MAX_WORDS);
    const int n = EncParBuild(&set, hdr.headerLength, hdr.userDataLength, words.data(), (int)words.size());
    FUZZ_CHECK(n > 2 && n <= ENC_PAR_MAX_WORDS && words[0] == 0x2001 && words[1] == n - 2,
               "a parameter block of %d words beginning %04x %04x", n, words[0], words[1]);

    // The chip reads the header it is given (it may refuse what it cannot code, such as a frame rate
    // extension).
    MpvEncoderConfig c;
    MpvDefaultConfig(&c);
    const char* field = nullptr;
    if (MpvConfigFromSequenceHeader(hdr.bytes, (size_t)bytes, &c) == MPV_OK)
        MpvCheckConfig(c, &field);
}

const FuzzReader kReader = {
    "encmaster", "the encoder's MasterParameters reader and the header/parameter words (apps/tvmain/encparam)",
    Seeds, kTokens, 16 * 1024, nullptr, Run, false,
};

} // namespace

FUZZ_READER(kReader);
