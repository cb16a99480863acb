// The stillgrab module: the snapshot and effects filter and its property page.
#include <initguid.h>

#include "snapfilter.h"

#include "filtercommon/filtermodule.h"

namespace
{

const REGPINTYPES kVideo = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};

REGFILTERPINS kPins[] = {
    FILTER_REG_PIN(L"Input", FALSE, nullptr, kVideo),
    FILTER_REG_PIN(L"Output", TRUE, nullptr, kVideo),
};

const DsFilterSetup kSetup = {STILLGRAB_FILTER_NAME, 0x200000, ARRAYSIZE(kPins), kPins, nullptr, nullptr};

const DsFactoryTemplate kTemplates[] = {
    {L"Morvane Snapshot", &CLSID_SnapFilter, CreateSnapFilter, &kSetup},
    {L"Special Effects", &CLSID_SnapPage, CreateSnapPage, nullptr},
};

} // namespace

FILTER_MODULE_EXPORTS(kTemplates)
