// The card description file cardconfig.INI: the card configuration utility writes the model the file names as
// its default into the card key, and the TV hardware library reads that key back at its driver load, copies
// it to the active-card key and mirrors part of it into its settings, which it then loads.
#include "fuzz.h"

#include "cardcore/cardformat.h"
#include "cardkey/cardkey.h"
#include "core/tvcardio.h"
#include "core/tvstate.h"
#include "tunerhw/tvcard.h"

#include <shlwapi.h>
#include <string.h>

namespace
{

char g_path[MAX_PATH];

bool SetUp()
{
    GetFullPathNameA("cardconfig.INI", sizeof(g_path), g_path, nullptr);
    return true;
}

// The description file the suite installs.
void Seeds(std::vector<FuzzBytes>* out)
{
    char path[MAX_PATH];
    if (GetEnvironmentVariableA("SUITE_SOURCE_DIR", path, sizeof(path)) == 0)
        return;
    std::string file = std::string("Z:") + path + "/data/cardconfig.INI";
    for (char& c : file)
        c = c == '/' ? '\\' : c;
    FuzzBytes b = FuzzReadFile(file.c_str());
    if (!b.empty())
        out->push_back(b);
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("[TV Card]\r\nDefault="),
    FUZZ_TOKEN("HKey="),
    FUZZ_TOKEN("AgpioStart=0x"),
    FUZZ_TOKEN("AudioProcessor=0"),
    FUZZ_TOKEN("= 0xFFFFFFFF"),
    FUZZ_TOKEN("=-1"),
    FUZZ_TOKEN("Product="),
    FUZZ_TOKEN("TunerBrand=0x41"),
    FUZZ_TOKEN("MTSioSAP2="),
    FUZZ_TOKEN("Software\\Morvane\\TV1"),
    FUZZ_TOKEN("0x00002311"),
    {nullptr, 0},
};

void Run(const uint8_t* data, size_t size)
{
    FuzzIniServe(g_path, data, size);
    char model[256];
    GetPrivateProfileStringA("TV Card", "Default", "QL5840 PCI MPEG TV", model, sizeof(model), g_path);
    // The key as the utility reads the file's HKey line (its own reader drops a comment after the value,
    // which the profile calls keep).
    const std::string key = CardModelRead(CardIni(g_path), model).text[CARD_HKEY];
    const char* hkey = key.c_str();
    // The registry is the run's scratch key: whatever key the file names lies inside it.
    if (CardKeyWrite(g_path, model)) {
        FUZZ_CHECK(TVwdmExtRead(hkey) == 1, "the card key %s just written reads as not configured", hkey);
        const MVNWDMEXT& r = mvnWdmExt;
        FUZZ_CHECK(!r.Copyright[TV_CARD_TEXT - 1] && !r.Company[TV_CARD_TEXT - 1] &&
                       !r.Product[TV_CARD_TEXT - 1] && !r.Function[TV_CARD_TEXT - 1],
                   "a text of the card record is not terminated");
        // The copy to the active-card key and the settings mirrored from it cost two hundred more registry
        // calls: one input in eight (by a hash of it) goes on to them.
        uint32_t hash = 2166136261u;
        for (size_t i = 0; i < size; i++)
            hash = (hash ^ data[i]) * 16777619u;
        if (hash % 8 == 0) {
            TVwdmExtSave(TV_CARD_KEY_ACTIVE);
            TVwdmExtMirror(TV_CARD_KEY_ACTIVE);
            SHDeleteKeyA(HKEY_LOCAL_MACHINE, TV_CARD_KEY_ACTIVE);
        }
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, hkey);
    }
    TunerStateReset();
}

const FuzzReader kReader = {
    "cardkey", "the card description file cardconfig.INI into the card key and back (apps/cardconfig)", Seeds,
    kTokens, 32 * 1024, SetUp, Run, false,
};

} // namespace

FUZZ_READER(kReader);
