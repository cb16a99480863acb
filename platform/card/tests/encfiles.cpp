/*
 * Drives the TV program's writers through their one global parameter set to turn a table row into
 * a pair of word files, so the calls below depend on their order.
 */
#include "encfiles.h"

#include "encparam/encparam.h"
#include "encparam/encsettings.h"
#include "encparam/encwords.h"

#include <windows.h>

const ENC_FILE_CASE kEncFileCases[4] = {
    {"ntsc720", "704x480/704x576 DVD", "NTSC", 4.0, 0, 720, 480, false, 4},
    {"svcd480", "480x480/480x576 SVCD", "NTSC", 2.4, 0, 0, 480, false, 4},
    {"pal720", "704x480/704x576 DVD", "PAL", 6.0, 0, 720, 576, false, 3},
    {"mpeg1", "352x240/352x288 MPEG1", "NTSC", 1.15, 0, 0, 240, true, 4},
};

bool WriteEncoderFiles(const ENC_FILE_CASE& c, const std::string& hdrPath, const std::string& parPath)
{
    EncParamMotionFree();
    if (!EncParamMotionAlloc())
        return false;
    EncParamRead(nullptr); // no MasterParameters: the writer's defaults (N 15, M 3)
    // The preset takes these by pointer, so the const row is copied first.
    double mbps = c.mbps;
    int vbr = c.vbr;
    char audioRate[32] = "224", audioSamples[32] = "44.1K Hz";
    EncParamPreset(c.format, c.standard, &mbps, &vbr, audioRate, sizeof(audioRate), audioSamples,
                   sizeof(audioSamples));
    // Set before the check so that it sees the final width: ntsc720's format text names 704, its
    // row asks for 720.
    if (c.width)
        encParamSet.horizontal_size = encParamSet.display_horizontal_size = c.width;
    EncParamCheck();
    EncRateControlInit();
    // Success is judged below by the files existing, so one left from an earlier run would hide a
    // failed write.
    DeleteFileA(hdrPath.c_str());
    DeleteFileA(parPath.c_str());
    EncHdrWrite(hdrPath.c_str());
    EncParWrite(parPath.c_str());
    EncParamMotionFree();
    return GetFileAttributesA(hdrPath.c_str()) != INVALID_FILE_ATTRIBUTES &&
           GetFileAttributesA(parPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}
