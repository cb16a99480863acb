// A Mase32.dll that fails, for the audio encoder's tests: loaded by its full path before the encoder module,
// it is the Mase32.dll that module's import is bound to. MASE_FAIL in the environment says how it fails:
// "init" refuses mase_init; "encode:N" gives out a handle and fails the encode call after N good frames
// (each a 4-byte dummy frame).
#include "mpaudioenc/mase32.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

namespace
{

int g_frames = 0;
int g_handle = 0;
const uint8_t kFrame[4] = {'F', 'A', 'K', 'E'};

int EncodeLimit()
{
    char mode[32] = "";
    GetEnvironmentVariableA("MASE_FAIL", mode, sizeof(mode));
    if (strncmp(mode, "encode:", 7) == 0)
        return atoi(mode + 7);
    return -1;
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
    int32_t length = sizeof(kFrame);
    g_callback(kFrame, &length, g_context);
    return 0;
}

extern "C" int MASEAPI mase_close(MASEHANDLE* handle)
{
    if (!handle || *handle != &g_handle)
        return 2;
    *handle = nullptr;
    return 0;
}
