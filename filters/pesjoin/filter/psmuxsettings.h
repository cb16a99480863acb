// The multiplexer's nine settings, held once per filter: read from the registry when the filter is created,
// written there only by the property page. One table row per setting names its registry value, its default,
// its IPesJoin methods and its page control, and every routine that moves settings reads that table.
#pragma once

#include "pesjoin/ipesjoin.h"

#include <stddef.h>

struct PsMuxSettings {
    long dtsStart;      // 90 kHz ticks
    long audioPtsStart; // 90 kHz ticks
    long audioDisable;
    long writePS;
    long writeVid;
    long writeAud;
    char psFileName[PESJOIN_NAME_CHARS];
    char vidFileName[PESJOIN_NAME_CHARS];
    char audFileName[PESJOIN_NAME_CHARS];
};

// HKCU: the settings of the user who records.
#define PSMUX_SETTINGS_KEY "Software\\Quarlon\\DSFilters\\MPEG2 Mux"

enum PsMuxControlKind { PSMUX_EDIT_NUMBER, PSMUX_CHECK, PSMUX_EDIT_NAME };

struct PsMuxSettingRow {
    const char* valueName; // REG_DWORD for numbers, REG_SZ for names
    size_t offset;         // of the long or the name buffer in PsMuxSettings
    DWORD defaultValue;    // numbers; names default to empty
    PsMuxControlKind control;
    int controlId;
    HRESULT (STDMETHODCALLTYPE IPesJoin::*setNumber)(long);
    HRESULT (STDMETHODCALLTYPE IPesJoin::*getNumber)(long*);
    HRESULT (STDMETHODCALLTYPE IPesJoin::*setName)(char*);
    HRESULT (STDMETHODCALLTYPE IPesJoin::*getName)(char*);
};

enum { PSMUX_SETTING_COUNT = 9 };
extern const PsMuxSettingRow kPsMuxSettings[PSMUX_SETTING_COUNT];

inline long* SettingNumber(PsMuxSettings* s, const PsMuxSettingRow& row)
{
    return reinterpret_cast<long*>(reinterpret_cast<char*>(s) + row.offset);
}
inline char* SettingName(PsMuxSettings* s, const PsMuxSettingRow& row)
{
    return reinterpret_cast<char*>(s) + row.offset;
}

// Every setting at its default.
void DefaultPsMuxSettings(PsMuxSettings* s);
// The stored values over the defaults (a missing value keeps its default).
void LoadPsMuxSettings(PsMuxSettings* s);
// Writes all nine values; false when one could not be written (the others are still tried).
bool SavePsMuxSettings(const PsMuxSettings& s);
// All nine through the filter's interface, each way.
HRESULT ReadPsMuxSettings(IPesJoin* mux, PsMuxSettings* s);
HRESULT WritePsMuxSettings(IPesJoin* mux, PsMuxSettings* s);

// Copies a name into a PESJOIN_NAME_CHARS-character buffer, cut to fit and always terminated.
void CopySettingName(char* dst, const char* src);
