// The video frame's capture files: the stored capture parameters IVCAPARM.BIN as the frame's load reads them
// (no capture window), and the capture and snapshot names from the settings as the capture numbers them and
// the snapshot names derive from each other.
#include "fuzz.h"

#include "video/capture.h"

#include <stdlib.h>
#include <string.h>

namespace
{

void ParamSeeds(std::vector<FuzzBytes>* out)
{
    CAPTUREPARMS p = {};
    p.dwRequestMicroSecPerFrame = 66667;
    p.wPercentDropForError = 10;
    p.wNumVideoRequested = 1000;
    p.vKeyAbort = VK_SPACE;
    p.fAbortRightMouse = TRUE;
    p.fLimitEnabled = TRUE;
    p.wTimeLimit = 4590;
    const uint8_t* bytes = (const uint8_t*)&p;
    out->push_back(FuzzBytes(bytes, bytes + sizeof(p)));
}

const FuzzToken kParamTokens[] = {
    FUZZ_TOKEN("\x1B\x00\x00\x00"), FUZZ_TOKEN("\x20\x00\x00\x00"), FUZZ_TOKEN("\x77\x00\x00\x00"),
    FUZZ_TOKEN("\x35\x82\x00\x00"), {nullptr, 0},
};

// Loads the input as the stored record, checks the ranges the load must enforce, then saves it
// again. Both calls work on the shared capParams.
void ParamRun(const uint8_t* data, size_t size)
{
    FuzzIniServeText("MVNTV.INI", "");
    FuzzIniServeText("MVNTVFM.INI", "");
    if (!FuzzWriteFile(CAP_PARAMS_FILE, data, size))
        return;
    // Clears what an earlier input loaded; otherwise the zero frame time expected after a short
    // file could be a stale value.
    CapParamsReset();
    // The load must report 1 for a file of any length, even an empty one.
    FUZZ_CHECK(CapParamsFile(1) == 1, "the load failed");
    const CAPTUREPARMS& p = capParams;
    // A file longer than the record counts as a full one; one byte less and none of it may be
    // taken.
    if (size >= sizeof(CAPTUREPARMS)) {
        // 33333 microseconds is a thirtieth of a second, so no stored value may ask for more than
        // 30 frames a second.
        FUZZ_CHECK(p.dwRequestMicroSecPerFrame >= 33333, "%lu microseconds a frame",
                   (unsigned long)p.dwRequestMicroSecPerFrame);
        FUZZ_CHECK(p.vKeyAbort == VK_ESCAPE || p.vKeyAbort == VK_SPACE || p.vKeyAbort == VK_F8, "abort key %u",
                   p.vKeyAbort);
        // The cast makes a negative flag fail too: -1 becomes a huge unsigned number.
        FUZZ_CHECK((unsigned)p.fUsingDOSMemory <= 1 && (unsigned)p.fCaptureAudio <= 1 &&
                       (unsigned)p.fMakeUserHitOKToCapture <= 1,
                   "a flag beyond 0 and 1");
        FUZZ_CHECK(!p.fAbortLeftMouse && p.fAbortRightMouse && !p.fMCIControl, "the mouse and MCI fields");
    } else {
        FUZZ_CHECK(p.dwRequestMicroSecPerFrame == 0, "a short file was taken");
    }
    FUZZ_CHECK(CapParamsFile(2) == 1, "the save failed");
    // The save writes exactly one record, whatever the length of the file that was loaded.
    FUZZ_CHECK(FuzzReadFile(CAP_PARAMS_FILE).size() == sizeof(CAPTUREPARMS), "the saved record's size");
}

const FuzzReader kParams = {
    "capparams", "the stored capture parameters IVCAPARM.BIN (apps/tvmain/video)", ParamSeeds, kParamTokens,
    256, nullptr, ParamRun, false,
};

void NameSeeds(std::vector<FuzzBytes>* out)
{
    for (const char* name : {"C:\\ZI2000.AVI", "KS099.avi", "MOVIE", "C:\\SNAP\\KS001.BMP", "A"})
        out->push_back(FuzzBytes(name, name + strlen(name)));
}

const FuzzToken kNameTokens[] = {
    FUZZ_TOKEN(".AVI"), FUZZ_TOKEN(".avi"), FUZZ_TOKEN(".BMP"), FUZZ_TOKEN(".jpg"),
    FUZZ_TOKEN("9999999999"), FUZZ_TOKEN("\\\\server\\share\\"), {nullptr, 0},
};

// Looks no further than the field, where strlen would run on past a missing zero.
bool Terminated(const char* text, size_t size)
{
    return memchr(text, 0, size) != nullptr;
}

// The names live in the program's 260-character fields; the input is cut to a field, as the settings load
// cuts it.
void NameRun(const uint8_t* data, size_t size)
{
    const size_t field = MAX_PATH;
    char* name = (char*)calloc(1, field);
    char* other = (char*)calloc(1, field);
    if (!name || !other) {
        free(name);
        free(other);
        return;
    }
    // At most 259 bytes are copied, so the last byte of the zeroed field stays zero and the name
    // is terminated.
    const size_t n = size < field - 1 ? size : field - 1;
    memcpy(name, data, n);
    // Measured with strlen, not taken from n, because the input may hold a zero byte that ends the
    // name early.
    const size_t before = strlen(name);
    if (CapAviNumber(name, field)) {
        const size_t len = strlen(name);
        // Seven characters are ".AVI" and at least three before it, even for an empty name. The
        // comparison is exact, so ".avi" must come out in capitals.
        FUZZ_CHECK(len >= 7 && strcmp(name + len - 4, ".AVI") == 0, "numbered as %s", name);
    } else {
        FUZZ_CHECK(strlen(name) == before, "a name that did not fit was changed");
    }
    FUZZ_CHECK(Terminated(name, field), "the capture name is not terminated");
    // Works on the name as the numbering left it. The termination check after it holds even when
    // the swap fails, because other is the input of the next call.
    if (CapNameSwapExt(name, ".JPG", other, field))
        FUZZ_CHECK(strlen(other) >= 4 && strcmp(other + strlen(other) - 4, ".JPG") == 0, "%s", other);
    FUZZ_CHECK(Terminated(other, field), "the JPEG name is not terminated");
    CapNameEnsureExt(other, field, ".BMP");
    FUZZ_CHECK(Terminated(other, field), "the BMP name is not terminated");
    char root[MAX_PATH + 8];
    // The root may be one character longer than the path: 259 gives 260, or 261 with its zero,
    // which fits in the 268 bytes of root.
    if (DiskRootOf(name, root, sizeof(root)))
        FUZZ_CHECK(strlen(root) <= strlen(name) + 1, "the root %s is longer than its path", root);
    free(name);
    free(other);
}

const FuzzReader kNames = {
    "capnames", "capture and snapshot file names as the frame numbers and derives them (apps/tvmain/video)",
    NameSeeds, kNameTokens, 600, nullptr, NameRun, false,
};

} // namespace

FUZZ_READER(kParams);
FUZZ_READER(kNames);
