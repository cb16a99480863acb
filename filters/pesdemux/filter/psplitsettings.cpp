/*
 * Moves the delays between PsSplitSettings, the registry and the filter's interface. Each routine
 * walks the same table, using a row's offset to find the field and its member pointers to call the
 * filter, so a new delay needs a field, a row and a larger count, not another branch.
 */
#include "psplitsettings.h"

#include "filtercommon/regsettings.h"

#include <string.h>

#include "resource.h"

// The decoders downstream need time to start: both streams are presented two seconds after their stamps.
#define DELAY_ROW(value, field, id, method)                                                                  \
    {                                                                                                        \
        value, offsetof(PsSplitSettings, field), 180000, id, &IPesDemux::Set##method, &IPesDemux::Get##method \
    }

// The first row pairs videoStartDelay with SetVideoStartDelay and GetVideoStartDelay; its default
// is 180000 / 90000 = 2 seconds.
const PsSplitSettingRow kPsSplitSettings[PSSPLIT_SETTING_COUNT] = {
    DELAY_ROW("VideoStartDelay", videoStartDelay, IDC_PSSPLIT_VIDEO_DELAY, VideoStartDelay),
    DELAY_ROW("AudioStartDelay", audioStartDelay, IDC_PSSPLIT_AUDIO_DELAY, AudioStartDelay),
};

void DefaultPsSplitSettings(PsSplitSettings* s)
{
    memset(s, 0, sizeof(*s));
    for (const PsSplitSettingRow& row : kPsSplitSettings)
        *SettingNumber(s, row) = (long)row.defaultValue;
}

void LoadPsSplitSettings(PsSplitSettings* s)
{
    RegSettings reg(HKEY_LOCAL_MACHINE, PSSPLIT_SETTINGS_KEY);
    for (const PsSplitSettingRow& row : kPsSplitSettings)
        *SettingNumber(s, row) = (long)reg.GetDword(row.valueName, row.defaultValue);
}

bool SavePsSplitSettings(const PsSplitSettings& s)
{
    RegSettings reg(HKEY_LOCAL_MACHINE, PSSPLIT_SETTINGS_KEY);
    // SettingNumber takes a non-const pointer, hence the copy.
    PsSplitSettings copy = s;
    bool ok = true;
    // SetDword stands left of && so that it runs even after an earlier failure. A negative delay
    // survives the cast: -1 is stored as 0xFFFFFFFF and loads as -1.
    for (const PsSplitSettingRow& row : kPsSplitSettings)
        ok = reg.SetDword(row.valueName, (DWORD)*SettingNumber(&copy, row)) && ok;
    return ok;
}

HRESULT ReadPsSplitSettings(IPesDemux* split, PsSplitSettings* s)
{
    for (const PsSplitSettingRow& row : kPsSplitSettings) {
        HRESULT hr = (split->*row.get)(SettingNumber(s, row));
        // Rows read before the failure have already replaced their fields.
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT WritePsSplitSettings(IPesDemux* split, const PsSplitSettings& s)
{
    PsSplitSettings copy = s;
    for (const PsSplitSettingRow& row : kPsSplitSettings) {
        HRESULT hr = (split->*row.set)(*SettingNumber(&copy, row));
        // Likewise, delays set before the failure stay set in the filter.
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
