// "Kestral MPEG2 Splitter": the outside splitter of the hardware playback graph, which needs a filter that
// takes a program stream on "Input" and gives "Video" and "Audio". The suite's own program-stream splitter has
// exactly those pins, so this module registers it a second time under the outside name and class.
#include <initguid.h>

#include "kestraluids.h"
#include "pesdemux/ipesdemux.h"
#include "pesdemux/pesdemuxuids.h"
#include "psplitfilter.h"

#include "filtercommon/filtermodule.h"

namespace
{

// The hardware playback graph asks only for "Input", "Video" and "Audio".
const PsSplitVariant kKestral = {&CLSID_KestralSplitter, false, false};

DsUnknown* CreateKestralSplitter(IUnknown* outer, HRESULT* hr)
{
    return CreatePsSplitAs(kKestral, outer, hr);
}

const REGPINTYPES kStream = {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM};
const REGPINTYPES kVideo = {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO};
const REGPINTYPES kAudio = {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload};
REGFILTERPINS kPins[] = {
    FILTER_REG_PIN(L"Input", FALSE, L"Output", kStream),
    FILTER_REG_PIN(L"Video", TRUE, L"Input", kVideo),
    FILTER_REG_PIN(L"Audio", TRUE, L"Input", kAudio),
};
// Added by class in the playback graph, never chosen by intelligent connection.
const DsFilterSetup kSetup = {KESTRAL_FILTER_NAME, MERIT_DO_NOT_USE, ARRAYSIZE(kPins), kPins, nullptr, nullptr};

const DsFactoryTemplate kTemplates[] = {
    {KESTRAL_FILTER_NAME, &CLSID_KestralSplitter, CreateKestralSplitter, &kSetup},
};

} // namespace

FILTER_MODULE_EXPORTS(kTemplates)
