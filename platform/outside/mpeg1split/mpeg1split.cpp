// "MPEG-I Stream Splitter": the splitter of the software playback's MPEG-1 graphs (".M1V", ".DAT", the
// fall-back of ".MPG") and of its audio graph. The suite's program-stream splitter serves under this name and
// class with its general MPEG-1 loop: it reads MPEG-1 system streams of any packet shape, raw MPEG video and
// raw MPEG audio from a file source, skips damage to the next start code, and refuses any other file when
// "Input" connects. After the connection its outputs are "Video" and "Audio" for a system stream, "Video" for
// raw video and "Output" for raw audio.
#include <initguid.h>

#include "mpeg1splituids.h"
#include "pesdemux/ipesdemux.h"
#include "pesdemux/pesdemuxuids.h"
#include "psplitfilter.h"

#include "filtercommon/filtermodule.h"

namespace
{

PsSplitVariant MakeVariant()
{
    PsSplitVariant v = {&CLSID_MpegISplitter, false, false};
    v.mpeg1Splitter = true;
    return v;
}
const PsSplitVariant kMpeg1Splitter = MakeVariant();

DsUnknown* CreateMpeg1Splitter(IUnknown* outer, HRESULT* hr)
{
    return CreatePsSplitAs(kMpeg1Splitter, outer, hr);
}

const REGPINTYPES kInputs[] = {
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1System},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Video},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Audio},
};
const REGPINTYPES kVideo = {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload};
const REGPINTYPES kAudio = {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload};
REGFILTERPINS kPins[] = {
    {(LPWSTR)L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, (LPWSTR)L"Output", ARRAYSIZE(kInputs),
     kInputs},
    FILTER_REG_PIN(L"Video", TRUE, L"Input", kVideo),
    FILTER_REG_PIN(L"Audio", TRUE, L"Input", kAudio),
    FILTER_REG_PIN(L"Output", TRUE, L"Input", kAudio),
};
// Added by class in the playback graphs, never chosen by intelligent connection.
const DsFilterSetup kSetup = {
    MPEG1SPLIT_FILTER_NAME, MERIT_DO_NOT_USE, ARRAYSIZE(kPins), kPins, nullptr, nullptr};

const DsFactoryTemplate kTemplates[] = {
    {MPEG1SPLIT_FILTER_NAME, &CLSID_MpegISplitter, CreateMpeg1Splitter, &kSetup},
};

} // namespace

FILTER_MODULE_EXPORTS(kTemplates)
