// The pesdemux module: the program-stream splitter and its property page.
#include <initguid.h>

#include "pesdemux/ipesdemux.h"
#include "pesdemux/pesdemuxuids.h"
#include "psplitfilter.h"

#include "filtercommon/filtermodule.h"

namespace
{

// Null GUIDs are wildcards in DirectShow pin registration.
const REGPINTYPES kAnyType = {&MEDIATYPE_NULL, &MEDIASUBTYPE_NULL};

// Three rows because CreatePsSplit sets ac3Pin false, for which GetPinCount answers 3.
REGFILTERPINS kPins[] = {
    FILTER_REG_PIN(L"Input", FALSE, L"Output", kAnyType),
    FILTER_REG_PIN(L"OutputVideo", TRUE, L"Output", kAnyType),
    FILTER_REG_PIN(L"OutputAudio", TRUE, L"Input", kAnyType),
};

const DsFilterSetup kSetup = {PESDEMUX_FILTER_NAME, 0x200000, ARRAYSIZE(kPins), kPins, nullptr, nullptr};

// The page has no filter setup, being no filter, but needs its entry: GetPages hands out
// CLSID_PsSplitPage for the host to create.
const DsFactoryTemplate kTemplates[] = {
    {L"Program Stream Desplit", &CLSID_PsSplit, CreatePsSplit, &kSetup},
    {L"Special Effects", &CLSID_PsSplitPage, CreatePsSplitPage, nullptr},
};

} // namespace

FILTER_MODULE_EXPORTS(kTemplates)
