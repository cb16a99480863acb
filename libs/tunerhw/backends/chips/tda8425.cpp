/*
 * Drives the chip through the port's write alone: register 8 is not read back, so the shadow in
 * the caller's state is the base of a mute change. Choosing an input ends by setting the volume,
 * and setting the volume first clears a mute.
 */
#include "backends/chips/tda8425.h"

namespace
{

enum {
    TDA_VOLUME_LEFT = 0x00,
    TDA_VOLUME_RIGHT = 0x01,
    TDA_SWITCH = 0x08,
    TDA_SWITCH_BASE = 0xCE, // stereo mode bits, input 0, sound on
    TDA_INPUT = 0x01,
    TDA_MUTE = 0x20,
};

void Trace(const CHIP_PORT& port, const char* format, int a, int b, int c = 0)
{
    if (port.trace)
        port.trace(format, a, b, c);
}

} // namespace

void TDA8425SetInputSwitch(const CHIP_PORT& port, TDA8425_STATE& state, int input)
{
    // Built afresh, not from the old shadow, so an earlier mute is dropped: input 0 gives 0xCE,
    // another input 0xCF.
    state.shadow = TDA_SWITCH_BASE | (input ? TDA_INPUT : 0);
    port.write(TDA8425_ADDRESS, TDA_SWITCH, state.shadow);
    Trace(port, "TDA8425SetInputSwitch(%d, %02X, %02X)", input, state.shadow, state.level);
    TDA8425SetVolume(port, state, state.level);
}

void TDA8425SetMute(const CHIP_PORT& port, TDA8425_STATE& state, int on)
{
    state.shadow = on ? (state.shadow | TDA_MUTE) : (state.shadow & ~TDA_MUTE);
    port.write(TDA8425_ADDRESS, TDA_SWITCH, state.shadow);
    Trace(port, "TDA8425SetMute(%02X, %02X)", on, state.shadow);
}

void TDA8425SetVolume(const CHIP_PORT& port, TDA8425_STATE& state, int level)
{
    if (state.shadow & TDA_MUTE)
        TDA8425SetMute(port, state, 0);
    // Level 240 gives 0x30 + 15 = 0x3F, written as 0xFF; level 16 is written as 0xF1, and levels
    // below 16 as 0xC0.
    const int x = level < 16 ? 0 : 0x30 + level / 16;
    port.write(TDA8425_ADDRESS, TDA_VOLUME_LEFT, (x | 0xC0) & 0xFF);
    port.write(TDA8425_ADDRESS, TDA_VOLUME_RIGHT, (x | 0xC0) & 0xFF);
    Trace(port, "TDA8425SetVolume(%02X, %02X)", level, x);
}
