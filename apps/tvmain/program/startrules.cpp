/*
 * Settles the start-up's format, frame and sound values from arguments and two constant tables.
 * TVformatResolve fixes the format code first, then TVformatStandardSet names it; a code still 144
 * gets no name.
 */
#include "program/startrules.h"

#include "settings/settings.h"

#include <string.h>

namespace
{

// The analog standards a capture driver may report, by the names its property pages show.
struct VIDEO_SYSTEM {
    const char* text;
    int format;
};
const VIDEO_SYSTEM kVideoSystems[] = {
    {"PAL", 32},    {"PAL-B", 32},   {"PAL-G", 32},    {"PAL-D", 33},    {"PAL-H", 34},
    {"PAL-I", 35},  {"PAL-M", 36},   {"PAL-N", 37},    {"SECAM", 16},    {"SECAM-L", 16},
    {"SECAM-B", 17}, {"SECAM-G", 17}, {"SECAM-D", 18},  {"SECAM-K", 18},  {"SECAM-K1", 18},
    {"NTSC", 1},    {"NTSC-M", 1},   {"NTSC-woPedestal", 1}, {"NTSC-J", 2},
};

// The standard names the capture side knows, by ranges of format codes.
struct STANDARD_SET {
    int first, last;
    const char* name;
};
// The ranges are inclusive and do not overlap, so their order is free; codes in the gaps, such as
// 5 or 38, yield null.
const STANDARD_SET kStandardSets[] = {
    {1, 1, "NTSC_M"},  {3, 4, "NTSC_M"},  {2, 2, "NTSC_J"}, {32, 35, "PAL"}, {40, 40, "PAL"},
    {42, 49, "PAL"},   {36, 36, "PAL_M"}, {37, 37, "PAL_N"}, {41, 41, "PAL_NC"}, {16, 18, "SECAM"},
};

enum { FRAME_MIN_WIDTH = 160, FRAME_MIN_HEIGHT = 120 };

int Limit(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

} // namespace

int TVformatOfVideoSystem(const char* text)
{
    for (const VIDEO_SYSTEM& v : kVideoSystems) {
        // A null text matches nothing and ends as 144.
        if (text && strcmp(text, v.text) == 0)
            return v.format;
    }
    return TV_FORMAT_FROM_VIDEO_SYSTEM;
}

int TVformatResolve(int system, const char* videoSystem)
{
    // Codes other than 144 pass through unchecked, and the text is then ignored.
    return system == TV_FORMAT_FROM_VIDEO_SYSTEM ? TVformatOfVideoSystem(videoSystem) : system;
}

const char* TVformatStandardSet(int format)
{
    for (const STANDARD_SET& s : kStandardSets) {
        if (format >= s.first && format <= s.last)
            return s.name;
    }
    return nullptr;
}

// The position stays as stored. The full-screen test uses the limited width and ignores the
// height: with a 1024 screen and a sizing frame of 4, a width of 1016 counts as full screen, 1015
// does not.
FRAMEPOS StartFramePos(const FRAMEPOS& stored, int fullScreenOnly, int screenWidth, int screenHeight,
                       int sizingFrameWidth, int* fullScreen)
{
    FRAMEPOS r = stored;
    if (!fullScreenOnly) {
        r.width = Limit(r.width, FRAME_MIN_WIDTH, screenWidth);
        r.height = Limit(r.height, FRAME_MIN_HEIGHT, screenHeight);
    }
    *fullScreen = r.width >= screenWidth - 2 * sizingFrameWidth ? 1 : 0;
    return r;
}

int StartMtsKeep(int mode)
{
    // Zero skips the validation because SoundModeStart reads it as a card without mode switching.
    return mode == 0 ? 0 : DesktopMtsValidate(mode);
}
