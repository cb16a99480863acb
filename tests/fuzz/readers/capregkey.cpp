// The capture plug-in's registry-key object on values of any type and content that another program may have
// left under the encoder key: every text it hands back ends inside the caller's buffer, whatever was stored.
#include "fuzz.h"

#include "capgraph/registrykey.h"

#include <string.h>

namespace
{

const char* const kKey = "Software\\Quar Lon";

void Seeds(std::vector<FuzzBytes>* out)
{
    const char text[] = "\x01" "C:\\Program Files\\Quarlon\\Parameters\\";
    out->push_back(FuzzBytes(text, text + sizeof(text)));
    const char number[] = "\x04\x80\xbb\x00\x00";
    out->push_back(FuzzBytes(number, number + sizeof(number) - 1));
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("\x01"),
    FUZZ_TOKEN("\x04"),
    FUZZ_TOKEN("Default"),
    FUZZ_TOKEN(".par"),
    {nullptr, 0},
};

// The first byte is the value's type, the rest its data, stored as it is (a text need not end in a zero).
void Run(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // The system's setter looks one byte past a text that does not end in a zero: it gets a copy with room.
    std::vector<uint8_t> value(data + 1, data + size);
    value.push_back(0);
    RegSetValueExA(key, "ParameterPath", 0, data[0] % 12, value.data(), (DWORD)(size - 1));
    RegCloseKey(key);

    CRegistryKey reg(HKEY_LOCAL_MACHINE, kKey);
    for (DWORD room : {(DWORD)1, (DWORD)4, (DWORD)16, (DWORD)MAX_PATH}) {
        char buf[MAX_PATH + 1];
        memset(buf, '#', sizeof(buf));
        const int got = reg.GetString("ParameterPath", buf, room);
        FUZZ_CHECK(buf[room] == '#', "GetString wrote past a buffer of %lu", (unsigned long)room);
        FUZZ_CHECK(memchr(buf, 0, room) != nullptr, "GetString left a buffer of %lu unterminated (%d)",
                   (unsigned long)room, got);
    }
    reg.GetDword("ParameterPath", 7);
}

const FuzzReader kReader = {"capregkey", "capture plug-in registry-key object: values of any type", Seeds, kTokens,
                            1024, nullptr, Run, false};

} // namespace

FUZZ_READER(kReader);
