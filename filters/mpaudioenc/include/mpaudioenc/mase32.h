// The outside MPEG audio encoder library Mase32.dll as the audio encoder filter calls it: three entry points,
// exported by their plain names, all with the C calling convention (the caller pops the arguments), and the
// records handed to them. The filter imports the library by name; tests load it with LoadLibrary and take the
// entry points through the function types below.
//
//   mase_init   once per run, after the bit rate and the frequency are chosen: fills the samples per frame
//               and the handle; 0 on success.
//   mase_encode once per frame of PCM: the MPEG frame comes back through the callback before it returns;
//               0 on success.
//   mase_close  at the end of a run: the handle is let go and cleared; 0 on success.
// A handle the library did not give out (or has closed) is refused with a non-zero result.
#pragma once

#include <stdint.h>

#define MASEAPI __cdecl

// The header word: bits 7..0 are 0xD0 | the bit-rate index, bits 15..14 the frequency code, the rest 0.
#define MASE_HEADER_BASE 0xD0u
#define MASE_HEADER_BITRATE_MASK 0x0Fu
#define MASE_HEADER_FREQ_SHIFT 14
#define MASE_FREQ_44100 0u
#define MASE_FREQ_48000 1u
#define MASE_FREQ_32000 2u

#define MASE_PARAM_BLOCK_BYTES 8
#define MASE_WORK_AREA_BYTES 128
// The PCM of one frame: 16-bit stereo, 1152 samples.
#define MASE_SAMPLES_PER_FRAME 1152
#define MASE_PCM_CHANNELS 2

typedef void* MASEHANDLE;

#pragma pack(push, 4)
// Handed to every encode call: where the header word and the parameter block are.
typedef struct MaseStreamRecord {
    const uint32_t* headerWord;
    const uint8_t* paramBlock;
} MaseStreamRecord;

// The caller's scratch record: a zero word and a zeroed area of MASE_WORK_AREA_BYTES.
typedef struct MaseWorkRecord {
    uint32_t zero;
    uint8_t* area;
} MaseWorkRecord;

// One frame of PCM: the channel count (2), the samples per frame mase_init gave, the interleaved samples.
typedef struct MaseFrameRecord {
    int32_t channels;
    int32_t samplesPerFrame;
    const int16_t* pcm;
} MaseFrameRecord;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(MaseStreamRecord) == 8, "two pointers");
static_assert(sizeof(MaseWorkRecord) == 8, "a word and a pointer");
static_assert(sizeof(MaseFrameRecord) == 12, "two words and a pointer");
#endif

// Receives each encoded frame: its bytes (valid until the next call into the library) and, through the
// pointer, its length. The caller's context comes back unchanged. Returns 0.
typedef int(MASEAPI* MaseFrameCallback)(const uint8_t* frame, int32_t* length, void* context);

typedef int(MASEAPI* MaseInitFn)(MaseFrameCallback callback, void* context, const uint32_t* headerWord,
                                 const uint8_t* paramBlock, int32_t* samplesPerFrame, int32_t one,
                                 MASEHANDLE* handle);
typedef int(MASEAPI* MaseEncodeFn)(const MaseStreamRecord* stream, const MaseFrameRecord* frame,
                                   MaseWorkRecord* work, MASEHANDLE handle);
typedef int(MASEAPI* MaseCloseFn)(MASEHANDLE* handle);

#ifdef __cplusplus
extern "C" {
#endif

int MASEAPI mase_init(MaseFrameCallback callback, void* context, const uint32_t* headerWord,
                      const uint8_t* paramBlock, int32_t* samplesPerFrame, int32_t one, MASEHANDLE* handle);
int MASEAPI mase_encode(const MaseStreamRecord* stream, const MaseFrameRecord* frame, MaseWorkRecord* work,
                        MASEHANDLE handle);
int MASEAPI mase_close(MASEHANDLE* handle);

#ifdef __cplusplus
}
#endif
