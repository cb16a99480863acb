/*
 * Stores one text under the same value name in three machine-wide keys, null becoming empty text.
 */
#include "encreg.h"

#include "encparam/encsettings.h"
#include "suite/registry.h"

void EncRegWriteStringAll(const char* name, const char* text)
{
    static const char* const kKeys[] = {ENC_KEY_KESTRAL, ENC_KEY_QUARLON, ENC_KEY_QUAR_LON};
    for (const char* key : kKeys)
        RegWriteString(HKEY_LOCAL_MACHINE, key, name, text ? text : "");
}
