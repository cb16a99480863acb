// The splitter's two start delays, held once per filter: read from the registry when the filter is created,
// written there only by the property page. One table row per delay names its registry value, its IPesDemux
// methods and its page control, and every routine that moves them reads that table.
#pragma once

#include "pesdemux/ipesdemux.h"

#include <stddef.h>

struct PsSplitSettings {
    long videoStartDelay; // 90 kHz ticks
    long audioStartDelay; // 90 kHz ticks
};

// HKLM: the machine's playback settings, as the installation left them.
#define PSSPLIT_SETTINGS_KEY "Software\\Quarlon\\DSFilters\\MPEG2 Splitter"

struct PsSplitSettingRow {
    const char* valueName; // REG_DWORD
    size_t offset;         // of the long in PsSplitSettings
    DWORD defaultValue;
    int controlId; // its edit on the page
    HRESULT (STDMETHODCALLTYPE IPesDemux::*set)(long);
    HRESULT (STDMETHODCALLTYPE IPesDemux::*get)(long*);
};

enum { PSSPLIT_SETTING_COUNT = 2 };
extern const PsSplitSettingRow kPsSplitSettings[PSSPLIT_SETTING_COUNT];

inline long* SettingNumber(PsSplitSettings* s, const PsSplitSettingRow& row)
{
    return reinterpret_cast<long*>(reinterpret_cast<char*>(s) + row.offset);
}

void DefaultPsSplitSettings(PsSplitSettings* s);
// The stored values over the defaults (a missing value keeps its default).
void LoadPsSplitSettings(PsSplitSettings* s);
// Writes both values; false when one could not be written (the other is still tried).
bool SavePsSplitSettings(const PsSplitSettings& s);
// Both through the filter's interface, each way.
HRESULT ReadPsSplitSettings(IPesDemux* split, PsSplitSettings* s);
HRESULT WritePsSplitSettings(IPesDemux* split, const PsSplitSettings& s);
