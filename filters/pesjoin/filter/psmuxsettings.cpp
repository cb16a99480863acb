/*
 * Moves the multiplexer's settings between the registry, a PsMuxSettings structure and the
 * filter's IPesJoin interface. All routines walk the same table and use each row's control kind to
 * choose between number and name access, so a row's kind, field type and method pointers must
 * agree. Loading lays stored values over the defaults. Saving tries every row, whereas the
 * transfers to and from the filter stop at the first failure.
 */
#include "psmuxsettings.h"

#include "filtercommon/regsettings.h"

#include <string.h>

#include "resource.h"

// The method argument is pasted onto Set and Get: DTSStart gives &IPesJoin::SetDTSStart and
// &IPesJoin::GetDTSStart. The two name pointers stay null, so a number row must not be used as a
// name.
#define NUMBER_ROW(value, field, def, kind, id, method)                                                      \
    {                                                                                                        \
        value, offsetof(PsMuxSettings, field), def, kind, id, &IPesJoin::Set##method, &IPesJoin::Get##method,  \
            nullptr, nullptr                                                                                 \
    }
// The mirror image of NUMBER_ROW: the number pointers are null and the default of 0 is not used,
// since names start out empty.
#define NAME_ROW(value, field, id, method)                                                                   \
    {                                                                                                        \
        value, offsetof(PsMuxSettings, field), 0, PSMUX_EDIT_NAME, id, nullptr, nullptr,                     \
            &IPesJoin::Set##method, &IPesJoin::Get##method                                                   \
    }

// At 90 kHz, 19000 ticks are about 211 ms and 20000 about 222 ms, so audio starts some 11 ms after
// the video's DTS. PSMUX_SETTING_COUNT must grow with the table: too many rows do not compile, but
// too few leave a zeroed row that the loops would still visit.
const PsMuxSettingRow kPsMuxSettings[PSMUX_SETTING_COUNT] = {
    NUMBER_ROW("DTSStart", dtsStart, 19000, PSMUX_EDIT_NUMBER, IDC_PSMUX_DTS, DTSStart),
    NUMBER_ROW("AudioPtsStart", audioPtsStart, 20000, PSMUX_EDIT_NUMBER, IDC_PSMUX_APTS, AudioPtsStart),
    NUMBER_ROW("AudioDisable", audioDisable, 0, PSMUX_CHECK, IDC_PSMUX_NO_AUDIO, AudioDisable),
    NUMBER_ROW("WritePSFile", writePS, 0, PSMUX_CHECK, IDC_PSMUX_WRITE_PS, WritePSFile),
    NUMBER_ROW("WriteVidFile", writeVid, 0, PSMUX_CHECK, IDC_PSMUX_WRITE_VID, WriteVidFile),
    NUMBER_ROW("WriteAudFile", writeAud, 0, PSMUX_CHECK, IDC_PSMUX_WRITE_AUD, WriteAudFile),
    NAME_ROW("PSFileName", psFileName, IDC_PSMUX_PS_NAME, PSFileName),
    NAME_ROW("VidFileName", vidFileName, IDC_PSMUX_VID_NAME, VidFileName),
    NAME_ROW("AudFileName", audFileName, IDC_PSMUX_AUD_NAME, AudFileName),
};

void CopySettingName(char* dst, const char* src)
{
    // strncpy writes no terminator when src has PESJOIN_NAME_CHARS - 1 characters or more, hence
    // the zero set below.
    strncpy(dst, src, PESJOIN_NAME_CHARS - 1);
    dst[PESJOIN_NAME_CHARS - 1] = 0;
}

void DefaultPsMuxSettings(PsMuxSettings* s)
{
    // Clearing the whole structure is what makes the names empty; the loop then sets only the
    // numbers.
    memset(s, 0, sizeof(*s));
    for (const PsMuxSettingRow& row : kPsMuxSettings)
        if (row.control != PSMUX_EDIT_NAME)
            *SettingNumber(s, row) = (long)row.defaultValue;
}

void LoadPsMuxSettings(PsMuxSettings* s)
{
    DefaultPsMuxSettings(s);
    RegSettings reg(HKEY_CURRENT_USER, PSMUX_SETTINGS_KEY);
    for (const PsMuxSettingRow& row : kPsMuxSettings) {
        if (row.control == PSMUX_EDIT_NAME) {
            char* name = SettingName(s, row);
            reg.GetString(row.valueName, name, PESJOIN_NAME_CHARS);
            // Text stored in the registry need not end in a zero, so the last character is forced
            // to one.
            name[PESJOIN_NAME_CHARS - 1] = 0;
        } else {
            *SettingNumber(s, row) = (long)reg.GetDword(row.valueName, row.defaultValue);
        }
    }
}

bool SavePsMuxSettings(const PsMuxSettings& s)
{
    RegSettings reg(HKEY_CURRENT_USER, PSMUX_SETTINGS_KEY);
    // SettingName and SettingNumber take a non-const pointer, which s cannot give.
    PsMuxSettings copy = s;
    bool ok = true;
    for (const PsMuxSettingRow& row : kPsMuxSettings) {
        int written = row.control == PSMUX_EDIT_NAME
                          ? reg.SetString(row.valueName, SettingName(&copy, row))
                          : reg.SetDword(row.valueName, (DWORD)*SettingNumber(&copy, row));
        // The write has already happened when ok is tested, so one failure does not keep later
        // rows from being written.
        ok = ok && written;
    }
    return ok;
}

HRESULT ReadPsMuxSettings(IPesJoin* mux, PsMuxSettings* s)
{
    for (const PsMuxSettingRow& row : kPsMuxSettings) {
        // The getter receives no buffer size, so a name field must hold PESJOIN_NAME_CHARS
        // characters. On a failure the rows already read keep their new values and the rest keep
        // their old ones.
        HRESULT hr = row.control == PSMUX_EDIT_NAME ? (mux->*row.getName)(SettingName(s, row))
                                                    : (mux->*row.getNumber)(SettingNumber(s, row));
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT WritePsMuxSettings(IPesJoin* mux, PsMuxSettings* s)
{
    for (const PsMuxSettingRow& row : kPsMuxSettings) {
        // A failure leaves the earlier rows set in the filter; nothing is rolled back.
        HRESULT hr = row.control == PSMUX_EDIT_NAME ? (mux->*row.setName)(SettingName(s, row))
                                                    : (mux->*row.setNumber)(*SettingNumber(s, row));
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
