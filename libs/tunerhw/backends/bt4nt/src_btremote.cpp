// The Bt848/878 window back-end's remote receivers: codes on GPIO lines (a strobe line or the GPIO
// interrupt, the code on a field or on single lines) and receivers on the I2C bus.
#include "backends/bt4nt/bt4nt.h"

#include "core/tvcardio.h"
#include "core/tvstate.h"
#include "tunerhw/tvdelay.h"

#include <mmsystem.h>

namespace
{

enum {
    GPIO_REPEAT_MS = 400, // the same code within this time is the same press
    I2C_REPEAT_MS = 500,
    STROBE_RESET_POLLS = 10, // the receiver is reset every this many polls and one
    KEY_FOUND = 0x40,
    NO_CODE = 0xFF,
};

enum BT_RECEIVER { RECEIVER_NONE, RECEIVER_GPIO, RECEIVER_I2C };

struct RECEIVER_ROW {
    DWORD decoder;
    BT_RECEIVER kind;
};
const RECEIVER_ROW kReceivers[] = {
    {2150, RECEIVER_GPIO}, {855, RECEIVER_GPIO}, {864, RECEIVER_GPIO},
    {8448, RECEIVER_I2C},  {300, RECEIVER_I2C},  {866, RECEIVER_I2C},
};

BT_RECEIVER ReceiverKind()
{
    for (const RECEIVER_ROW& row : kReceivers) {
        if (row.decoder == mvnWdmExt.RemoteDecoder)
            return row.kind;
    }
    return RECEIVER_NONE;
}

// The key of a receiver code: the low half of the first table entry whose upper half is the code, with the
// key flag; 0 when none is.
int KeyOf(int code)
{
    for (int i = 0; i < TV_CARD_KEYS; i++) {
        if ((int)(mvnWdmExt.RemoteKey[i] >> 16) == code)
            return (int)(mvnWdmExt.RemoteKey[i] & 0xFFFF) | KEY_FOUND;
    }
    return 0;
}

// True when the code is the same as the last one accepted, within the time; otherwise it is accepted.
bool Repeated(BT_REMOTE_STATE& state, int code, DWORD windowMs)
{
    const DWORD now = timeGetTime();
    if (code == state.lastCode && now - state.lastTick < windowMs)
        return true;
    state.lastCode = code;
    state.lastTick = now;
    return false;
}

// The strobe (or the GPIO interrupt) says whether a code waits.
bool GpioCodeWaits()
{
    BT_REMOTE_STATE& state = btState.gpioRemote;
    const DWORD strobe = mvnWdmExt.RemoteBitS;
    if (strobe == BT_REMOTE_STROBE_INTERRUPT) {
        if (state.firstPoll) {
            state.firstPoll = 0;
            BtSetBits32(BT_GPIO_DMA_CTL, BT_GPIO_INT_ENABLE);
            return false;
        }
        const DWORD status = BtRead32(BT_INT_STAT);
        BtEcho("RmreadBitS", status);
        if (!(status & BT_INT_GPINT))
            return false;
        BtWrite24(BT_INT_STAT, BT_INT_GPINT);
        return true;
    }
    if (strobe < 1 || strobe >= BT_GPIO_LINES)
        return false;
    const DWORD level = BtGpioLineRead((int)strobe);
    BtEcho("RmreadBitS", level);
    if (--state.strobeCountdown < 0) {
        state.strobeCountdown = STROBE_RESET_POLLS;
        BtRemoteResetPulse();
    }
    return level == mvnWdmExt.RemoteBitSV;
}

int GpioCode()
{
    if (!mvnWdmExt.RemoteBitmap) {
        if (mvnWdmExt.RemoteStart == mvnWdmExt.RemoteEnd)
            return 0;
        const DWORD data = BtGpioFieldRead((int)mvnWdmExt.RemoteStart, (int)mvnWdmExt.RemoteEnd);
        BtEcho("RmreadData", data);
        return (int)data;
    }
    const uint32_t lines[] = {mvnWdmExt.RemoteBit0, mvnWdmExt.RemoteBit1, mvnWdmExt.RemoteBit2,
                              mvnWdmExt.RemoteBit3, mvnWdmExt.RemoteBit4, mvnWdmExt.RemoteBit5,
                              mvnWdmExt.RemoteBit6, mvnWdmExt.RemoteBit7};
    int code = 0;
    for (int bit = 0; bit < 8; bit++) {
        if (lines[bit] && BtGpioLineRead((int)lines[bit]))
            code |= 1 << bit;
    }
    return code;
}

int GpioRemoteKey()
{
    if (!GpioCodeWaits())
        return 0;
    const int code = GpioCode();
    BtRemoteResetPulse();
    if (Repeated(btState.gpioRemote, code, GPIO_REPEAT_MS))
        return 0;
    return KeyOf(code);
}

int I2cRemoteKey()
{
    const int address = (int)(mvnWdmExt.RemoteI2C & 0xFF);
    const int second = (int)(mvnWdmExt.RemoteI2Cex & 0xFF);
    if (!address)
        return 0;
    const int code = BtI2cRead(address);
    // The second receiver is read after the first either way (its byte is not used).
    if (second)
        BtI2cRead(second);
    if (code < 0) {
        btState.i2cRemoteStatus = NO_CODE;
        return 0;
    }
    BT_REMOTE_STATE& state = btState.i2cRemote;
    BtEcho("RemoteCode", (DWORD)code);
    TVwdmLogf("RM[%02X][%02X] %02X, Prev %02X, TM %ld", address, second, code, btState.i2cRemoteStatus,
              (long)(timeGetTime() - state.lastTick));
    btState.i2cRemoteStatus = code;
    if (code == NO_CODE || Repeated(state, code, I2C_REPEAT_MS))
        return 0;
    return KeyOf(code);
}

} // namespace

void BtRemoteResetPulse()
{
    const int line = (int)mvnWdmExt.RemoteReset;
    if (!line)
        return;
    BtGpioLineWrite(line, mvnWdmExt.RemoteRScode != 0);
    if (mvnWdmExt.RemoteRSdelay)
        SleepMs(mvnWdmExt.RemoteRSdelay);
    BtGpioLineWrite(line, mvnWdmExt.RemoteRScode == 0);
}

int BtRemoteKey()
{
    switch (ReceiverKind()) {
    case RECEIVER_GPIO:
        return GpioRemoteKey();
    case RECEIVER_I2C:
        return I2cRemoteKey();
    default:
        return 0;
    }
}
