// The mpaudioenc module: the MPEG audio encoder filter and its property page. (The filter's template carries
// the same text as the multiplexer's: "Program Stream Mux".)
#include <initguid.h>

#include "audioencfilter.h"
#include "mpaudioenc/mpaudioencuids.h"

#include "filtercommon/filtermodule.h"

namespace
{

const REGPINTYPES kPcm = {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};
const REGPINTYPES kMpegAudio = {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload};

REGFILTERPINS kPins[] = {
    FILTER_REG_PIN(L"Input", FALSE, L"Output", kPcm),
    FILTER_REG_PIN(L"Output", TRUE, L"Input", kMpegAudio),
};

const DsFilterSetup kSetup = {MPAUDIOENC_FILTER_NAME, 0x200000, ARRAYSIZE(kPins), kPins, nullptr, nullptr};

const DsFactoryTemplate kTemplates[] = {
    {L"Program Stream Mux", &CLSID_AudioEnc, CreateAudioEnc, &kSetup},
    {L"Special Effects", &CLSID_AudioEncPage, CreateAudioEncPage, nullptr},
};

} // namespace

FILTER_MODULE_EXPORTS(kTemplates)
