/*
 * Writes a few machine-wide settings to the registry and puts the Windows version and default
 * language into log lines. The platform id is kept after the first successful version query,
 * whether SystemVersionLog or SystemPlatformId makes it, and later SystemPlatformId calls answer
 * from that copy.
 */
#include "suite/syssettings.h"

#include "suite/log.h"
#include "suite/registry.h"

#include <stdio.h>
#include <string.h>

namespace
{

// A setting of a device instance: written only where the instance is installed.
struct INSTANCE_SETTING {
    const char* keyFormat; // takes the instance number
    const char* name;
    const char* text;
};

const INSTANCE_SETTING kSuspendOff[] = {
    {SYSTEM_DISPLAY_KEY, "ResumeReset", "0"}, // the display does not reset after a resume
    {SYSTEM_MONITOR_KEY, "DPMS", "0"},        // the monitor is never powered down
};

// Zero is itself a valid platform id, so a separate flag tells whether the query has succeeded.
DWORD platformId;
bool platformKnown;

// Sets a REG_SZ value in a key that already exists; a missing key is left missing.
void RegWriteStringExisting(HKEY root, const char* subkey, const char* name, const char* text)
{
    HKEY key;
    // RegWriteString would create the key and so leave an entry for a device that is not
    // installed; hence the plain open.
    if (RegOpenKeyExA(root, subkey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), (DWORD)strlen(text) + 1);
    RegCloseKey(key);
}

bool QueryVersion(OSVERSIONINFOA* version)
{
    memset(version, 0, sizeof(*version));
    // GetVersionExA rejects a structure whose size field is not filled in.
    version->dwOSVersionInfoSize = sizeof(*version);
    return GetVersionExA(version) != FALSE;
}

} // namespace

void SystemSuspendOff()
{
    for (int instance = 0; instance < SYSTEM_CLASS_INSTANCES; instance++) {
        for (const INSTANCE_SETTING& s : kSuspendOff) {
            char subkey[128];
            snprintf(subkey, sizeof(subkey), s.keyFormat, instance);
            RegWriteStringExisting(HKEY_LOCAL_MACHINE, subkey, s.name, s.text);
        }
    }
}

void SystemRestoreSet(int on)
{
    // Unlike the device settings above, this goes through RegWriteString, which creates the key
    // when it is missing.
    RegWriteString(HKEY_LOCAL_MACHINE, SYSTEM_RESTORE_KEY, "SystemRestore", on ? "Y" : "N");
}

void SystemVersionText(const OSVERSIONINFOA* version, char* text, int size)
{
    // The extra byte ends the text even if the service pack field is filled to its last character.
    char servicePack[sizeof(version->szCSDVersion) + 1];
    memcpy(servicePack, version->szCSDVersion, sizeof(version->szCSDVersion));
    servicePack[sizeof(version->szCSDVersion)] = 0;
    snprintf(text, size, "Windows Version %ld.%ld, Build %ld, Plate %ld, %s", (long)version->dwMajorVersion,
             (long)version->dwMinorVersion, (long)version->dwBuildNumber, (long)version->dwPlatformId,
             servicePack);
}

void SystemLangText(LANGID lang, char* text, int size)
{
    // A LANGID holds the primary language in its low 10 bits and the sublanguage above them: 0409
    // gives PRIMARY 009, SUB 01.
    snprintf(text, size, "GetSystemDefaultLangID = %04X ---> PRIMARY %03X, SUB %02X", (unsigned)lang,
             (unsigned)(lang & 0x3FF), (unsigned)(lang >> 10));
}

void SystemVersionLog()
{
    char text[256];
    OSVERSIONINFOA version;
    if (QueryVersion(&version)) {
        platformId = version.dwPlatformId;
        platformKnown = true;
        SystemVersionText(&version, text, sizeof(text));
        LogWrite(text);
    }
    SystemLangText(GetSystemDefaultLangID(), text, sizeof(text));
    LogWrite(text);
}

DWORD SystemPlatformId()
{
    // A failed query is not remembered: the caller gets 0 and the next call asks again.
    if (!platformKnown) {
        OSVERSIONINFOA version;
        if (QueryVersion(&version)) {
            platformId = version.dwPlatformId;
            platformKnown = true;
        }
    }
    return platformId;
}
