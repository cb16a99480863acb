// Header-word and parameter-word files made by the TV program's own writers, for the recording formats the
// encoder chip is loaded with.
#pragma once

#include <string>

struct ENC_FILE_CASE {
    const char* name;     // file stem and test label
    const char* format;   // recording format text as the settings dialog holds it
    const char* standard; // "NTSC" or "PAL"
    double mbps;
    int vbr;
    int width; // the picture width the set is given after the preset (0: the preset's own)
    // What the words say, for the checks.
    int height;
    bool mpeg1;
    int frameRateCode;
};

// 720 x 480, 480 x 480 and 720 x 576 MPEG-2 and 352 x 240 MPEG-1.
extern const ENC_FILE_CASE kEncFileCases[4];

// Writes the .HDR and .PAR files of the case; false when either could not be written.
bool WriteEncoderFiles(const ENC_FILE_CASE& c, const std::string& hdrPath, const std::string& parPath);
