/*
 * Tunes a channel by looking up its divider and band word and writing them to the PLL, then keeps
 * both so that fine tuning can shift the same divider later. A busy flag turns away re-entry, and
 * a separately held flag covers the bus write. Fine tuning therefore needs an earlier channel set
 * that got as far as storing a divider.
 */
#include "tunerhw/tvlib.h"
#include "tunerhw/tvlock.h"
#include "tunerhw/tvparam.h"
#include "tunerhw/tvstate.h"
#include "tunerhw/tvtune.h"
#include "tunerhw/tvtuner.h"

#include "suite/ini.h"

uint16_t wdmDivider = 0;
uint16_t wdmBandWord = 0;
int wdmMicroLock = 0;

namespace
{

int g_channelSetBusy;

bool IsTunerSource(int source)
{
    return source == TV_SOURCE_TUNER_CABLE || source == TV_SOURCE_TUNER_ANTENNA;
}

// The PLL path: the channel's divider and band word are written once. The other programs see chChanging 2
// while the tuner changes and 1 afterwards, so that their next remote poll leaves the bus alone.
int TunerPllTune(int channel)
{
    if (!IsTunerSource(wdmSource))
        return TV_ERR_NOT_TUNER;
    if (wdmMicroTuner)
        return TV_ERR_NO_CARRIER;
    const bool soundOn = !wdmAudioMuted;
    const int cable =
        IniReadInt("VFW", "Source", TV_SOURCE_TUNER_CABLE, TV_INI_TV) != TV_SOURCE_TUNER_ANTENNA;
    uint16_t divider = 0;
    uint16_t bandWord = 0;
    // Looked up before the flag is taken, so a channel without a table entry returns with nothing
    // to release and the sound untouched.
    if (!TunerDiv(tvFormat, tvSettings.brand, channel, cable, &divider, &bandWord))
        return TV_ERR_NO_CARRIER;
    if (!WdmFlagTryHold(WDM_CH_CHANGING, 2))
        return TV_ERR_BUSY;
    wdmChChanging = 2;
    if (soundOn)
        TVwdmAudioEnable(0);
    wdmChannel = channel;
    wdmDivider = divider;
    wdmBandWord = bandWord;
    const int status = TunerPllWrite(divider, bandWord);
    WdmFlagRelease(WDM_CH_CHANGING);
    if (soundOn)
        TVwdmAudioEnable(1);
    TVwdmTunerStatus();
    wdmChChanging = 1;
    // On 255 the new channel and divider stay stored, although the caller gets an error.
    return status == 255 ? TV_ERR_NO_CARRIER : TV_OK;
}

} // namespace

int TunerChannelSet(int channel)
{
    if (g_channelSetBusy)
        return TV_ERR_BUSY;
    g_channelSetBusy = 1;
    const int result = IsTunerSource(wdmSource) ? TunerPllTune(channel) : TV_ERR_NOT_TUNER;
    TVwdmDecoderRefresh();
    g_channelSetBusy = 0;
    return result;
}

int TunerFineTune(int value)
{
    if (!wdmDivider)
        return TV_ERR_NO_CARRIER;
    // 128 writes the stored divider itself, 0 goes 128 steps (8 MHz) below it. The stored divider
    // is not changed, so successive calls do not add up.
    return TunerPllWrite(wdmDivider + value - 128, wdmBandWord);
}

int MicroTune(int channel, double mhz)
{
    return 0;
}
