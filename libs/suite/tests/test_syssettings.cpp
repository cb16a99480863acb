/*
 * Checks the system settings code against the real paths under HKEY_LOCAL_MACHINE, as well as the
 * version and language lines it logs. Because real paths are used, tests skip when a key they need
 * already belongs to the machine, and CreatedKey removes what they added. Values are read back
 * with their type and raw bytes, so expected texts carry the ending zero too. The log test takes
 * the last two lines of the log file and compares them with texts built from the same system data.
 */
#include "suite/log.h"
#include "suite/syssettings.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <shlwapi.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{

// Also false for a key that exists but may not be read, since any failed open counts as missing.
bool KeyExists(const std::string& subkey)
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

// A key under HKLM that the test creates at its real path: on destruction the tree is removed from the
// first part of the path that did not exist before, so the registry is left as it was.
class CreatedKey
{
  public:
    // Walks the path from its first part: for "A\B\C" it tests "A", "A\B" and "A\B\C" and
    // remembers the first one missing. This has to come before the creation, after which old and
    // new parts look alike. At the last part find gives npos, and substr then returns the whole
    // path.
    explicit CreatedKey(const std::string& subkey)
    {
        size_t at = 0;
        for (;;) {
            at = subkey.find('\\', at + 1);
            const std::string part = subkey.substr(0, at);
            if (!KeyExists(part)) {
                removeFrom_ = part;
                break;
            }
            if (at == std::string::npos)
                break;
        }
        HKEY k;
        created_ = RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                   &k, nullptr) == ERROR_SUCCESS;
        if (created_)
            RegCloseKey(k);
    }
    ~CreatedKey()
    {
        // Empty means that the whole path was there before, so nothing is deleted and the
        // machine's own key survives.
        if (!removeFrom_.empty())
            SHDeleteKeyA(HKEY_LOCAL_MACHINE, removeFrom_.c_str());
    }
    // True only when the key could be created and was not there before, so a test may write to it
    // freely.
    bool fresh() const { return created_ && !removeFrom_.empty(); }

  private:
    std::string removeFrom_;
    bool created_ = false;
};

// The format must hold exactly one integer conversion, which takes the instance number. A result
// over 159 characters would be cut.
std::string Instance(const char* format, int n)
{
    char key[160];
    snprintf(key, sizeof(key), format, n);
    return key;
}

// The value as stored: "<type>:<text>", or "none".
std::string Stored(const std::string& subkey, const char* name)
{
    HKEY k;
    // Kept apart from "none", so that a test can tell a value that was not written from a key that
    // was not created.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return "no key";
    // A value of more than 63 bytes makes the query fail and so reads as "none".
    char data[64] = "";
    DWORD size = sizeof(data) - 1, type = 0;
    const LONG rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS)
        return "none";
    // The size counts the stored ending zero, so the zero becomes part of the text and expected
    // strings need it as well.
    std::string text(data, size);
    return std::to_string(type) + ":" + text;
}

// Opens the key without creating it, so a missing key fails the assertion instead of appearing as
// a side effect.
void SetString(const std::string& subkey, const char* name, const char* text)
{
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_SET_VALUE, &k));
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), (DWORD)strlen(text) + 1);
    RegCloseKey(k);
}

// The length 3 covers the colon, the digit and the zero byte; without it the string would end
// before that zero and match no stored text.
const std::string kZero = std::to_string(REG_SZ) + std::string(":0\0", 3);

TEST(SystemSuspendOff, WritesOnlyTheInstancesThatExist)
{
    // The two classes keep their value at different depths: displays in the DEFAULT subkey of an
    // instance, monitors in the instance key itself.
    const std::string display = "System\\CurrentControlSet\\Services\\Class\\Display\\";
    const std::string monitor = "System\\CurrentControlSet\\Services\\Class\\Monitor\\";
    // Instances of this test's own, at the ends of the range, one with no DEFAULT subkey, one beyond.
    for (const std::string& k : {display + "0000", display + "0005", display + "0063", display + "0064",
                                 monitor + "0000", monitor + "0010", monitor + "0063", monitor + "0064"}) {
        if (KeyExists(k))
            GTEST_SKIP() << k << " belongs to this machine";
    }
    // Held by pointer because a CreatedKey copied while the vector grows would delete its tree
    // when the old copy is destroyed.
    std::vector<std::unique_ptr<CreatedKey>> keys;
    for (const std::string& k :
         {Instance(SYSTEM_DISPLAY_KEY, 0), display + "0005", Instance(SYSTEM_DISPLAY_KEY, 63),
          Instance(SYSTEM_DISPLAY_KEY, 64), Instance(SYSTEM_MONITOR_KEY, 0), Instance(SYSTEM_MONITOR_KEY, 63),
          Instance(SYSTEM_MONITOR_KEY, 64)}) {
        keys.push_back(std::make_unique<CreatedKey>(k));
        ASSERT_TRUE(keys.back()->fresh()) << k;
    }
    // An old "1" shows that an existing value is overwritten, and the "Other" value below that its
    // neighbours in a key are left alone.
    SetString(Instance(SYSTEM_DISPLAY_KEY, 63), "ResumeReset", "1");
    SetString(Instance(SYSTEM_MONITOR_KEY, 0), "Other", "kept");

    SystemSuspendOff();

    EXPECT_EQ(kZero, Stored(display + "0000\\DEFAULT", "ResumeReset"));
    EXPECT_EQ(kZero, Stored(display + "0063\\DEFAULT", "ResumeReset"));
    // Instance 64 has its key, so "none" shows that the range ends at 63 and not merely that a key
    // was missing.
    EXPECT_EQ("none", Stored(display + "0064\\DEFAULT", "ResumeReset"));
    EXPECT_EQ("no key", Stored(display + "0005\\DEFAULT", "ResumeReset")); // never created
    EXPECT_EQ("none", Stored(display + "0005", "ResumeReset"));
    EXPECT_EQ(kZero, Stored(monitor + "0000", "DPMS"));
    EXPECT_EQ(kZero, Stored(monitor + "0063", "DPMS"));
    EXPECT_EQ("none", Stored(monitor + "0064", "DPMS"));
    EXPECT_EQ("no key", Stored(monitor + "0010", "DPMS"));
    EXPECT_EQ(std::to_string(REG_SZ) + std::string(":kept\0", 6), Stored(monitor + "0000", "Other"));
    EXPECT_FALSE(KeyExists(display + "0001"));
}

TEST(SystemRestoreSet, WritesTheSwitchCreatingItsKey)
{
    const std::string key = SYSTEM_RESTORE_KEY;
    if (KeyExists(key))
        GTEST_SKIP() << key << " belongs to this machine";
    CreatedKey guard(key); // only to remove the path afterwards
    // The guard has just created the key itself; it is deleted again so that SystemRestoreSet has
    // to create it. The guard still knows where to remove from.
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
    ASSERT_FALSE(KeyExists(key));

    SystemRestoreSet(0);
    EXPECT_EQ(std::to_string(REG_SZ) + std::string(":N\0", 3), Stored(key, "SystemRestore"));
    SystemRestoreSet(1);
    EXPECT_EQ(std::to_string(REG_SZ) + std::string(":Y\0", 3), Stored(key, "SystemRestore"));
    // Going back to 0 shows that "Y" is replaced as well, not only a missing value filled in.
    SystemRestoreSet(0);
    EXPECT_EQ(std::to_string(REG_SZ) + std::string(":N\0", 3), Stored(key, "SystemRestore"));
}

TEST(SystemVersionLog, LineTexts)
{
    // The low ten bits are the primary language and the upper six the sublanguage: 0x0C04 gives
    // 0x004 and 3, and 0x7C04 gives the largest sublanguage, 0x1F.
    const struct {
        LANGID lang;
        const char* text;
    } langs[] = {
        {0x0409, "GetSystemDefaultLangID = 0409 ---> PRIMARY 009, SUB 01"},
        {0x0804, "GetSystemDefaultLangID = 0804 ---> PRIMARY 004, SUB 02"},
        {0x0C04, "GetSystemDefaultLangID = 0C04 ---> PRIMARY 004, SUB 03"},
        {0x7C04, "GetSystemDefaultLangID = 7C04 ---> PRIMARY 004, SUB 1F"},
        {0x0411, "GetSystemDefaultLangID = 0411 ---> PRIMARY 011, SUB 01"},
    };
    for (const auto& l : langs) {
        char text[128];
        SystemLangText(l.lang, text, sizeof(text));
        EXPECT_STREQ(l.text, text);
    }

    OSVERSIONINFOA v = {};
    v.dwMajorVersion = 4;
    v.dwMinorVersion = 10;
    v.dwBuildNumber = 67766222;
    v.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    // The blanks around the letter are kept, which is why the expected line has two blanks after
    // its last comma and one at its end.
    strcpy(v.szCSDVersion, " A ");
    char text[512];
    SystemVersionText(&v, text, sizeof(text));
    EXPECT_STREQ("Windows Version 4.10, Build 67766222, Plate 1,  A ", text);
    // A service-pack text that fills its field without an end still ends with the field.
    memset(v.szCSDVersion, 'S', sizeof(v.szCSDVersion));
    SystemVersionText(&v, text, sizeof(text));
    EXPECT_EQ(std::string("Windows Version 4.10, Build 67766222, Plate 1, ") + std::string(128, 'S'), text);
}

TEST(SystemVersionLog, LogsTheRunningSystem)
{
    LogWrite("INIT CLEAR"); // the first line of a process only starts a new log
    SystemVersionLog();

    OSVERSIONINFOA v = {};
    // GetVersionExA fails unless the structure's size is filled in first.
    v.dwOSVersionInfoSize = sizeof(v);
    ASSERT_TRUE(GetVersionExA(&v));
    char version[512], lang[128];
    SystemVersionText(&v, version, sizeof(version));
    SystemLangText(GetSystemDefaultLangID(), lang, sizeof(lang));
    const std::vector<std::string> lines = ReadLines(ExeDir() + "\\ERRMSG.INI");
    ASSERT_GE(lines.size(), 2u);
    // The version line comes first and the language line last, so nothing else may be logged
    // between the call and this reading.
    const std::string& a = lines[lines.size() - 2];
    const std::string& b = lines[lines.size() - 1];
    // Everything up to the first '=' is the log's own prefix. The language text contains a further
    // '=', which stays part of the compared text because only the first one is searched for.
    EXPECT_EQ(version, a.substr(a.find('=') + 1));
    EXPECT_EQ(lang, b.substr(b.find('=') + 1));
    EXPECT_EQ(v.dwPlatformId, SystemPlatformId());
}

} // namespace
