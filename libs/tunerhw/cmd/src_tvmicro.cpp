#include "cmd/tunecore.h"

#include "cmd/tvbackend.h"
#include "tunerhw/tvdelay.h"
#include "cmd/tvhandlers.h"
#include "cmd/tvlock.h"
#include "tunerhw/tvparam.h"
#include "core/tvstate.h"
#include "cmd/tvtune.h"
#include "core/tvtuner.h"
#include "core/tvtunerules.h"

namespace
{

// Only these boards carry the micro tuner, and only their back-ends reach single tuner registers.
bool MicroBoard()
{
    return DevID == TV_DRV_CX2388X || DevID == TV_DRV_NVIDIA || DevID == TV_DRV_SAA7134;
}

// Registers of the module.
enum {
    MT_REG_OSC1 = 0,    // first oscillator, eighths
    MT_REG_OSC1B = 1,   // band select and first oscillator, units
    MT_REG_CONTROL = 2, // 0xFF set-up, 0x86 tuning, 0x20 done
    MT_REG_OSC2 = 5,
    MT_REG_RF = 6,   // 0xF4 from 400 MHz, else 0xE4
    MT_REG_GAIN = 7, // oscillator gain
    MT_REG_NUM_LO = 11,
    MT_REG_NUM_HI = 12,
    MT_REG_STATUS = 14, // bit 0 oscillator running, bits 1-2 both set: locked, bits 4-6 the lock result
    MT_REG_TAD = 15,
};

// The module's set-up before every tuning.
const struct {
    int reg;
    int value;
} kMicroSetup[] = {
    {2, 0xFF}, {3, 0x0F}, {4, 0x1F}, {6, 0xE4}, {7, 0x8F}, {8, 0xC3}, {9, 0x4E}, {10, 0xEC}, {13, 0x32},
};

int MicroTuneOnce(int channel, double mhz)
{
    MICRO_TUNE_PLAN plan;
    if (!MicroTunePlanFor(channel, mhz, tvFormat, &plan))
        return 0;
    for (const auto& w : kMicroSetup)
        MicroRegWrite(w.reg, w.value);
    SleepMs(0);

    // The oscillator may not start at full gain: lower it until the module reports it running.
    for (int gain = 6; gain > 0;) {
        if (MicroRegRead(MT_REG_STATUS) & 0x01)
            break;
        if ((MicroRegRead(MT_REG_GAIN) & 7) == 4)
            break;
        MicroRegWrite(MT_REG_GAIN, gain);
        gain--;
        SleepMs(15);
    }

    SleepMs(5);
    MicroRegWrite(MT_REG_OSC1, plan.reg0);
    MicroRegWrite(MT_REG_OSC1B, plan.reg1);
    MicroRegWrite(MT_REG_CONTROL, 0x86);
    MicroRegWrite(MT_REG_OSC2, plan.reg5);
    MicroRegWrite(MT_REG_RF, plan.reg6);
    MicroRegWrite(MT_REG_GAIN, 0x0E);
    MicroRegWrite(MT_REG_NUM_LO, plan.reg11);
    MicroRegWrite(MT_REG_NUM_HI, plan.reg12);
    SleepMs(5);

    int status = 0xFF;
    int result = 0;
    int tad = 0;
    for (int i = 0; i < 10; i++) {
        status = MicroRegRead(MT_REG_STATUS);
        if ((status & 6) == 6) {
            result = (status >> 4) & 7;
            tad = MicroRegRead(MT_REG_TAD) & 7;
            break;
        }
    }
    SleepMs(5);
    MicroRegWrite(MT_REG_CONTROL, 0x20);
    TuneTrace("CH.%3d, %02X, Status %02X, TAD %02X, Lock %d, %6.2f", channel, result, status, tad, 1, mhz);
    return result;
}

} // namespace

int MicroRegWrite(int reg, int value)
{
    const TVWDM_BACKEND* ops = TVwdmBackend();
    if (!MicroBoard() || !ops || !ops->tunerRegWrite)
        return TV_ERR_UNSUPPORTED;
    return ops->tunerRegWrite(reg & 0xFF, value & 0xFF);
}

int MicroRegRead(int reg)
{
    const TVWDM_BACKEND* ops = TVwdmBackend();
    if (!MicroBoard() || !ops || !ops->tunerRegRead)
        return 0xFF;
    const int value = ops->tunerRegRead(reg & 0xFF);
    return value < 0 || value > 0xFF ? 0xFF : value;
}

int MicroTune(int channel, double mhz)
{
    // The nVidia board's module takes the first programming after a source change only halfway.
    if (DevID == TV_DRV_NVIDIA)
        MicroTuneOnce(channel, mhz);
    return MicroTuneOnce(channel, mhz);
}

int MicroChannelSet(int channel)
{
    wdmChannel = channel;
    wdmMicroLock = 0;
    const bool soundOn = !wdmAudioMuted;
    TuneTrace("MicroChannelSet(%d)", channel);
    uint16_t d = 0;
    uint16_t b = 0;
    if (!TunerDiv(tvFormat, tvSettings.brand, channel, TuneCableBand(), &d, &b) || wdmChannelFreq == 0.0)
        return TV_ERR_NO_CARRIER;
    const double f = wdmChannelFreq;
    if (!WdmFlagTryHold(WDM_CH_CHANGING, 2))
        return TV_ERR_BUSY;
    wdmChChanging = 2;
    if (soundOn)
        TVwdmAudioEnable(0);

    bool found = true;
    wdmMicroLock = 2;
    if (TuneScanning()) {
        // A scan wants to know whether a station is there: look for the edge of the lock range from above,
        // then from below.
        wdmMicroLock = 0;
        found = false;
        bool locked = false;
        int previous = 2;
        for (int k = 2; k >= -2 && !found; k--) {
            const int x = MicroTune(channel, f + k * 0.25);
            if (x != 0 && previous == 0) {
                found = true;
                wdmMicroLock = 2;
            }
            locked = locked || x != 0;
            previous = x;
        }
        if (!found) {
            DelayPumpElapsed(15);
            // Lock seen above the channel and lost at its lower end is a station whose range reaches past
            // the top: an unlocked first reading below counts as its lower edge. A module that never locked
            // has no edge anywhere.
            previous = locked ? 2 : 0;
            for (int k = -2; k <= 2 && !found; k++) {
                const int x = MicroTune(channel, f + k * 0.25);
                if (x == 0 && previous != 0) {
                    found = true;
                    wdmMicroLock = 2;
                }
                previous = x;
            }
            DelayPumpElapsed(5);
        }
    }

    MicroTune(channel, f);
    if (soundOn)
        TVwdmAudioEnable(1);
    WdmFlagRelease(WDM_CH_CHANGING);
    wdmChChanging = 1;
    return found ? TV_OK : TV_ERR_NO_CARRIER;
}
