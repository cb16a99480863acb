// The texts of MVNTVFM.INI [QL5840] that the encoder settings dialog opens with (apps/tvmain/video): the
// recording file, the format, the MPEG-2 top and the format's preset, turned into the names, the shown format
// and the bit-rate list's range as the dialog does; the input also stands for the card's maker text and the
// snapshot names.
#include "fuzz.h"

#include "encparam/encsections.h"
#include "encparam/encsettings.h"
#include "video/encsetup.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace
{

// Each text is a whole INI file, chosen so the checks in Run meet different cases. The recording
// name ends in .MPG, ends in .AVI, is empty or has no extension, and the MPEG-2 top is 15.00, 20,
// 8 or missing.
void Seeds(std::vector<FuzzBytes>* out)
{
    const char* const texts[] = {
        "[QL5840]\r\nFile=.\\ZU2000.MPG\r\nFormat=704x480/704x576 DVD\r\nMPEG2_MAX_BPS=15.00\r\n"
        "BpsDVD=6.00\r\nVbrDVD=1\r\nABsDVD=192\r\nAHzDVD=48.0K Hz\r\n",
        "[QL5840]\r\nFile=C:\\TV\\REC.AVI\r\nFormat=352x240/352x288 VCD\r\nMPEG2_MAX_BPS=20\r\n",
        "[QL5840]\r\nFile=\r\nFormat=704x480/704x576 MPEG2\r\nMPEG2_MAX_BPS=8\r\nBpsMPEG2=12.4\r\n",
        "[QL5840]\r\nFormat=DVD\r\nFile=PENTRIX Hal Vern\r\n",
    };
    // The NUL at the end of the literal is left out, since Run takes the text by its size.
    for (const char* t : texts)
        out->push_back(FuzzBytes(t, t + strlen(t)));
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("[QL5840]\r\n"), FUZZ_TOKEN("File="),         FUZZ_TOKEN("Format="),   FUZZ_TOKEN("MPEG2_MAX_BPS="),
    FUZZ_TOKEN("BpsMPEG2="),    FUZZ_TOKEN("SVCD"),          FUZZ_TOKEN("HalfD1"),    FUZZ_TOKEN(".MPG"),
    FUZZ_TOKEN(".\\"),          FUZZ_TOKEN("1e308"),         FUZZ_TOKEN("-0.2"),      FUZZ_TOKEN("nan"),
    FUZZ_TOKEN("Halvern"),      {nullptr, 0},
};

// The lengths are compared first: with a text shorter than the tail, text + a - b would point
// before its start.
bool EndsWithNoCase(const char* text, const char* tail)
{
    const size_t a = strlen(text), b = strlen(tail);
    return a >= b && _stricmp(text + a - b, tail) == 0;
}

void Run(const uint8_t* data, size_t size)
{
    // The reads below name only the INI file, so the input has to be in place before the first of
    // them.
    FuzzIniServe("MVNTVFM.INI", data, size);

    char file[ENC_FILE_SIZE] = "";
    GetPrivateProfileStringA(ENC_SECTION, "File", ENC_DEFAULT_RECORD_FILE, file, sizeof(file), "MVNTVFM.INI");
    EncDlgRecordNameFix(file, sizeof(file));
    FUZZ_CHECK(memchr(file, 0, sizeof(file)) != nullptr, "the recording name is not terminated");
    // Any case of .MPG will do, but a name without the dot passes only as exactly "MPG". The
    // seed's REC.AVI therefore may not come through unchanged.
    FUZZ_CHECK(EndsWithNoCase(file, ".MPG") || strcmp(file, "MPG") == 0, "recording name %s", file);

    char format[64] = "";
    EncIniGetText(ENC_SECTION, "Format", format, sizeof(format));
    const char* shown = EncDlgFormatShown(format);
    FUZZ_CHECK(shown != nullptr, "no format shown");

    const double top = EncParamMpeg2MaxFromIni();
    // A NaN fails too, as its comparisons are false. The seeds' 20 and 8 must come back as
    // something within 10 to 15.
    FUZZ_CHECK(top >= 10.0 && top <= 15.0, "MPEG-2 top %f", top);
    const ENCDLGRANGE range = EncDlgBitRange(shown, top);
    // The step is tested first so that the division cannot be by zero. The quotient keeps the list
    // short: 2 to 15 by 0.5 would be 26 steps.
    FUZZ_CHECK(range.step > 0 && range.from <= range.to && (range.to - range.from) / range.step < 100,
               "range %f to %f step %f", range.from, range.to, range.step);

    double bitrate = 0;
    int vbr = 0;
    char audioBitrate[ENC_AUDIO_TEXT_SIZE] = "", audioSamples[ENC_AUDIO_TEXT_SIZE] = "";
    // Both calls work on the same variables, so the preset below starts from what this one left,
    // and the bit rate is checked only after both.
    EncParamPresetLoad(shown, &bitrate, &vbr, audioBitrate, sizeof(audioBitrate), audioSamples,
                       sizeof(audioSamples));
    EncParamPreset(shown, "NTSC", &bitrate, &vbr, audioBitrate, sizeof(audioBitrate), audioSamples,
                   sizeof(audioSamples));
    FUZZ_CHECK(isfinite(bitrate) && bitrate > 0 && bitrate <= 15.0, "bit rate %f", bitrate);

    // The same text as the maker text and as the snapshot names of the program's fields.
    char text[MAX_PATH] = "";
    // At most MAX_PATH - 1 bytes are copied into a zeroed array, which leaves a terminator even
    // for the longest input.
    memcpy(text, data, size < sizeof(text) - 1 ? size : sizeof(text) - 1);
    EncDlgMakerHas32k(text);
    char bmp[MAX_PATH], jpg[MAX_PATH] = "";
    memcpy(bmp, text, sizeof(bmp));
    // The second pass goes on with the names the first one left, now with the jpeg flag set.
    for (int jpeg = 0; jpeg < 2; jpeg++) {
        EncDlgSnapNamesOpen(bmp, jpg, sizeof(bmp), jpeg);
        FUZZ_CHECK(memchr(bmp, 0, sizeof(bmp)) && memchr(jpg, 0, sizeof(jpg)), "a snapshot name is not terminated");
        EncDlgSnapNamesChosen(bmp, jpg, sizeof(bmp), jpeg);
        FUZZ_CHECK(memchr(bmp, 0, sizeof(bmp)) && memchr(jpg, 0, sizeof(jpg)), "a chosen name is not terminated");
    }
}

const FuzzReader kReader = {
    "encsetup", "encoder settings dialog's opening texts of MVNTVFM.INI [QL5840] (apps/tvmain/video)",
    Seeds, kTokens, 2048, nullptr, Run, false,
};

} // namespace

FUZZ_READER(kReader);
