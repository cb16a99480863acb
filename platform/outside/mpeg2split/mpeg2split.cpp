// "MPEG-2 Splitter": the splitter of the software playback's MPEG-2 graphs, with pins "Input", "Video", "Audio"
// and "AC-3". The suite's program-stream splitter serves under this name and class; like the splitter it stands
// in for, it refuses an MPEG-1 system stream when its input connects, so the playback falls back to the MPEG-1
// splitter.
#include <initguid.h>

#include "mpeg2splituids.h"
#include "pesdemux/ipesdemux.h"
#include "pesdemux/pesdemuxuids.h"
#include "psplitfilter.h"

#include "filtercommon/filtermodule.h"

namespace
{

const PsSplitVariant kMpeg2Splitter = {&CLSID_Mpeg2Splitter, true, true};

DsUnknown* CreateMpeg2Splitter(IUnknown* outer, HRESULT* hr)
{
    return CreatePsSplitAs(kMpeg2Splitter, outer, hr);
}

const REGPINTYPES kStream = {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM};
const REGPINTYPES kVideo = {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO};
const REGPINTYPES kAudio = {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload};
const REGPINTYPES kAc3 = {&MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3};
REGFILTERPINS kPins[] = {
    FILTER_REG_PIN(L"Input", FALSE, L"Output", kStream),
    FILTER_REG_PIN(L"Video", TRUE, L"Input", kVideo),
    FILTER_REG_PIN(L"Audio", TRUE, L"Input", kAudio),
    FILTER_REG_PIN(L"AC-3", TRUE, L"Input", kAc3),
};
// Added by class in the playback graphs, never chosen by intelligent connection.
const DsFilterSetup kSetup = {MPEG2SPLIT_FILTER_NAME, MERIT_DO_NOT_USE, ARRAYSIZE(kPins), kPins, nullptr, nullptr};

const DsFactoryTemplate kTemplates[] = {
    {MPEG2SPLIT_FILTER_NAME, &CLSID_Mpeg2Splitter, CreateMpeg2Splitter, &kSetup},
};

} // namespace

FILTER_MODULE_EXPORTS(kTemplates)
