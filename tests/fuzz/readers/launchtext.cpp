// The panel's launchers of outside programs: the teletext command line of MVNTVFM.INI [TV] WSTapp (cut at
// ";", trailing blanks dropped) and the compiled help name made from a help file name.
#include "fuzz.h"

#include "commands/launchers.h"
#include "settings/appstate.h"

#include <string.h>

namespace
{

const char kSettings[] = "[TV]\r\nWSText=1\r\nWSTapp=C:\\tt\\tt.exe /x   ; comment\r\nDVD Editing=SonicDVDit\r\n";

void Seeds(std::vector<FuzzBytes>* out)
{
    // The array's closing zero is not part of the file's text, hence the minus one.
    out->push_back(FuzzBytes(kSettings, kSettings + sizeof(kSettings) - 1));
    static const char kBare[] = "[TV]\r\nWSTapp=tt.exe\r\n";
    out->push_back(FuzzBytes(kBare, kBare + sizeof(kBare) - 1));
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("[TV]\r\n"), FUZZ_TOKEN("WSTapp="), FUZZ_TOKEN(";"), FUZZ_TOKEN("   \t"), FUZZ_TOKEN(".HLP"),
    {nullptr, 0},
};

void Run(const uint8_t* data, size_t size)
{
    FuzzIniServe(FM_INI, data, size);
    char setting[MAX_PATH] = "";
    GetPrivateProfileStringA("TV", "WSTapp", "", setting, sizeof(setting), FM_INI);
    char line[MAX_PATH];
    // With no zero left in the buffer, the strlen below can stop inside it only at a terminator
    // that TeletextCommandLine wrote.
    memset(line, 'x', sizeof(line));
    TeletextCommandLine(setting, line, sizeof(line));
    const size_t n = strlen(line);
    // In the first seed, the cut at ";" and the three dropped blanks leave C:\tt\tt.exe /x, so n
    // is 15. An empty line passes all three checks.
    FUZZ_CHECK(n < sizeof(line) && strncmp(line, setting, n) == 0, "the line is not the setting's beginning");
    FUZZ_CHECK(!strchr(line, ';'), "the line keeps the comment: %s", line);
    FUZZ_CHECK(n == 0 || (line[n - 1] != ' ' && line[n - 1] != '\t'), "the line ends in a blank");

    // The input as a help file name.
    char name[64];
    // At most 63 bytes are taken, which leaves room for the zero; a zero inside the input ends the
    // name sooner.
    const size_t m = size < sizeof(name) - 1 ? size : sizeof(name) - 1;
    memcpy(name, data, m);
    name[m] = 0;
    char chm[16];
    if (HelpChmName(name, chm, sizeof(chm))) {
        const size_t len = strlen(chm);
        // Only an accepted name is checked: TV.HLP may become TV.CHM, with the same length and
        // stem. Testing len >= 4 first keeps chm + len - 4 inside the buffer.
        FUZZ_CHECK(len == strlen(name) && len >= 4 && strcmp(chm + len - 4, ".CHM") == 0 &&
                       strncmp(chm, name, len - 4) == 0,
                   "%s made from %s", chm, name);
    }
}

const FuzzReader kReader = {
    "launchtext", "the panel launchers' teletext command line and help name (apps/tvmain/commands)", Seeds,
    kTokens, 4096, nullptr, Run, false,
};

} // namespace

FUZZ_READER(kReader);
