// The pesjoin module: the program-stream multiplexer and its property page.
#include <initguid.h>

#include "psmuxfilter.h"

#include "filtercommon/filtermodule.h"

namespace
{

// Null GUIDs register as wildcards, in line with the pins' CheckMediaType, which accepts every
// type.
const REGPINTYPES kAnyType = {&MEDIATYPE_NULL, &MEDIASUBTYPE_NULL};

// Listed in GetPin's order: video, audio, output.
REGFILTERPINS kPins[] = {
    FILTER_REG_PIN(L"InputVideo", FALSE, L"Output", kAnyType),
    FILTER_REG_PIN(L"InputAudio", FALSE, L"Output", kAnyType),
    FILTER_REG_PIN(L"Output", TRUE, L"Input", kAnyType),
};

const DsFilterSetup kSetup = {PESJOIN_FILTER_NAME, 0x200000, ARRAYSIZE(kPins), kPins, nullptr, nullptr};

// GetPages hands out CLSID_PsMuxPage, so the page needs its own class entry; not being a filter,
// it carries no setup.
const DsFactoryTemplate kTemplates[] = {
    {L"Program Stream Mux", &CLSID_PsMux, CreatePsMux, &kSetup},
    {L"Special Effects", &CLSID_PsMuxPage, CreatePsMuxPage, nullptr},
};

} // namespace

FILTER_MODULE_EXPORTS(kTemplates)
