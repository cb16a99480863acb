// A Mase32.dll that fails, for the audio encoder's tests: loaded by its full path before the encoder module,
// it is the Mase32.dll that module's import is bound to. MASE_FAIL in the environment says how it fails:
// "init" refuses mase_init; "encode:N" gives out a handle and fails the encode call after N good frames
// (each a 4-byte dummy frame); "frame:B" gives out a handle and never fails, each frame a dummy of B bytes.
#include "mpaudioenc/mase32.h"

#include <windows.h>

#include <string>

#include <limits.h>
#include <stdlib.h>
#include <string.h>

namespace
{

int g_frames = 0;
int g_handle = 0;
const uint8_t kFrame[4] = {'F', 'A', 'K', 'E'};
uint8_t g_bigFrame[65536];

std::string Mode()
{
    char mode[32] = "";
    GetEnvironmentVariableA("MASE_FAIL", mode, sizeof(mode));
    return mode;
}

int EncodeLimit()
{
    const std::string mode = Mode();
    if (mode.compare(0, 7, "encode:") == 0)
        return atoi(mode.c_str() + 7);
    if (mode.compare(0, 6, "frame:") == 0)
        return INT_MAX;
    return -1;
}

// The bytes of each frame: 4, or what "frame:B" asks for (up to 64 KB).
int32_t FrameBytes()
{
    const std::string mode = Mode();
    if (mode.compare(0, 6, "frame:") != 0)
        return sizeof(kFrame);
    const int n = atoi(mode.c_str() + 6);
    return n < 1 ? 1 : n > (int)sizeof(g_bigFrame) ? (int)sizeof(g_bigFrame) : n;
}

MaseFrameCallback g_callback = nullptr;
void* g_context = nullptr;

} // namespace

extern "C" int MASEAPI mase_init(MaseFrameCallback callback, void* context, const uint32_t* headerWord,
                                 const uint8_t* paramBlock, int32_t* samplesPerFrame, int32_t one,
                                 MASEHANDLE* handle)
{
    if (EncodeLimit() < 0)
        return 7;
    g_callback = callback;
    g_context = context;
    g_frames = 0;
    *samplesPerFrame = 1152;
    *handle = &g_handle;
    return 0;
}

extern "C" int MASEAPI mase_encode(const MaseStreamRecord* stream, const MaseFrameRecord* frame,
                                   MaseWorkRecord* work, MASEHANDLE handle)
{
    if (handle != &g_handle || g_frames >= EncodeLimit())
        return 5;
    g_frames++;
    int32_t length = FrameBytes();
    if (length == (int32_t)sizeof(kFrame)) {
        g_callback(kFrame, &length, g_context);
        return 0;
    }
    memset(g_bigFrame, 'F', (size_t)length);
    g_callback(g_bigFrame, &length, g_context);
    return 0;
}

extern "C" int MASEAPI mase_close(MASEHANDLE* handle)
{
    if (!handle || *handle != &g_handle)
        return 2;
    *handle = nullptr;
    return 0;
}
