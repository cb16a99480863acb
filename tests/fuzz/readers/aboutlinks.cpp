// The about box's links: the web and e-mail lines of the message file's [About] section made into the targets
// the shell is asked to open ("http://" before the text from its "WWW", "mailto:" before the address).
#include "fuzz.h"

#include "dialogs/smalldlg.h"
#include "suite/ini.h"

#include <initializer_list>
#include <string.h>

namespace
{

const char kMessages[] = ".\\MVNTVMSG.INI";
const char kText[] = "[About]\r\nProduct Name=TV\r\nWebSite=Web: www.quarlon.example\r\n"
                     "E-mail=E-mail: a b:support@quarlon.example\r\n";

void Seeds(std::vector<FuzzBytes>* out)
{
    out->push_back(FuzzBytes(kText, kText + sizeof(kText) - 1));
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("[About]\r\n"), FUZZ_TOKEN("WebSite="), FUZZ_TOKEN("E-mail="), FUZZ_TOKEN("wWw"), FUZZ_TOKEN("@"),
    FUZZ_TOKEN(":"), FUZZ_TOKEN(" "), {nullptr, 0},
};

void Check(int id, const char* line, size_t targetSize)
{
    std::vector<char> target(targetSize, 'x');
    if (!AboutLinkTarget(id, line, target.data(), (int)targetSize))
        return;
    const size_t n = strlen(target.data());
    FUZZ_CHECK(n < targetSize, "the target overran its buffer");
    const char* scheme = id == IDC_ABOUT_WEB ? "http://" : "mailto:";
    const size_t s = strlen(scheme);
    FUZZ_CHECK(strncmp(target.data(), scheme, n < s ? n : s) == 0, "%s lacks its scheme", target.data());
    // The rest is the line's end, cut to the buffer.
    if (n > s) {
        const char* rest = target.data() + s;
        const char* found = strstr(line, rest);
        FUZZ_CHECK(found != nullptr, "%s is not from the line", target.data());
        if (id == IDC_ABOUT_WEB && n + 1 < targetSize)
            FUZZ_CHECK(StrFindNoCase(rest, "WWW") == rest, "%s does not start at WWW", target.data());
        if (id == IDC_ABOUT_MAIL && n + 1 < targetSize)
            FUZZ_CHECK(!strchr(rest, ' ') || strchr(rest, ' ') > strchr(rest, '@'), "%s has a blank before @",
                       target.data());
    }
}

void Run(const uint8_t* data, size_t size)
{
    FuzzIniServe(kMessages, data, size);
    char line[512];
    for (int id : {IDC_ABOUT_WEB, IDC_ABOUT_MAIL}) {
        GetPrivateProfileStringA("About", id == IDC_ABOUT_WEB ? "WebSite" : "E-mail", "", line, sizeof(line),
                                 kMessages);
        Check(id, line, 600);
        Check(id, line, 12);
    }
}

const FuzzReader kReader = {
    "aboutlinks", "the about box's web and e-mail links from the message file (apps/tvmain/dialogs)", Seeds,
    kTokens, 4096, nullptr, Run, false,
};

} // namespace

FUZZ_READER(kReader);
