/*
 * Helpers that let tests change the real registry, folders, log and INI file and then inspect the
 * outcome. The scoped classes record the state when constructed and put it back when destroyed, so
 * they must be created before the code under test runs. The log readers strip the entry keys and
 * can drop trace lines, and the remaining functions fetch registry values, INI texts and expected
 * data.
 */
#include "enctestsupport.h"

#include "suite/log.h"
#include "testsupport.h"

#include <shlwapi.h>
#include <stdlib.h>
#include <string.h>

namespace enctest
{

static bool KeyExists(HKEY root, const std::string& subkey)
{
    HKEY key;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

ScopedRegValues::ScopedRegValues(HKEY root, std::string subkey, std::vector<std::string> names)
    : root_(root), subkey_(std::move(subkey))
{
    // Find the topmost part of the path that does not exist yet.
    size_t pos = 0;
    // Tests ever longer prefixes of the path. If Software exists but Software\A does not, the path
    // Software\A\B gives Software\A as the part to delete later.
    while (true) {
        size_t next = subkey_.find('\\', pos);
        std::string part = subkey_.substr(0, next);
        if (!KeyExists(root_, part)) {
            createdTop_ = part;
            break;
        }
        if (next == std::string::npos)
            break;
        pos = next + 1;
    }
    HKEY key;
    // With part of the path missing there are no old values to save; the destructor removes the
    // new branch instead.
    if (!createdTop_.empty() || RegOpenKeyExA(root_, subkey_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    for (const auto& name : names) {
        Saved s{name, false, 0, {}};
        DWORD size = 0;
        if (RegQueryValueExA(key, name.c_str(), nullptr, &s.type, nullptr, &size) == ERROR_SUCCESS) {
            // At least one byte, so that data() is a real pointer for an empty value too; the size
            // is corrected after the read.
            s.data.resize(size ? size : 1);
            if (RegQueryValueExA(key, name.c_str(), nullptr, &s.type, s.data.data(), &size) ==
                ERROR_SUCCESS) {
                s.present = true;
                s.data.resize(size);
            }
        }
        saved_.push_back(s);
    }
    RegCloseKey(key);
}

ScopedRegValues::~ScopedRegValues()
{
    if (!createdTop_.empty()) {
        // Deletes the topmost new key with everything below it, including values that were not
        // named.
        SHDeleteKeyA(root_, createdTop_.c_str());
        return;
    }
    HKEY key;
    if (RegOpenKeyExA(root_, subkey_.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    for (const auto& s : saved_) {
        // Values that existed get their old type and bytes back; those that did not are deleted.
        if (s.present)
            RegSetValueExA(key, s.name.c_str(), 0, s.type, s.data.data(), (DWORD)s.data.size());
        else
            RegDeleteValueA(key, s.name.c_str());
    }
    RegCloseKey(key);
}

ScopedFolder::ScopedFolder(std::string path) : path_(std::move(path))
{
    existed_ = GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// RemoveDirectoryA removes only empty folders, so files have to be gone by now. For nested folders
// declare the parent first, as destruction runs in reverse order.
ScopedFolder::~ScopedFolder()
{
    if (!existed_)
        RemoveDirectoryA(path_.c_str());
}

std::string RegString(HKEY root, const char* subkey, const char* name, bool* present)
{
    char buf[1024] = "";
    // One byte is held back so that text stored without a terminator still ends in the zeroed
    // buffer.
    DWORD size = sizeof(buf) - 1, type = 0;
    HKEY key;
    bool ok = false;
    if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        ok = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) ==
                 ERROR_SUCCESS &&
             type == REG_SZ;
        RegCloseKey(key);
    }
    if (present)
        *present = ok;
    return ok ? std::string(buf) : std::string();
}

// A missing value and a stored 0 both return 0; present tells them apart.
DWORD RegDword(HKEY root, const char* subkey, const char* name, bool* present)
{
    DWORD value = 0, size = sizeof(value), type = 0;
    HKEY key;
    bool ok = false;
    if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        ok = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                 ERROR_SUCCESS &&
             type == REG_DWORD;
        RegCloseKey(key);
    }
    if (present)
        *present = ok;
    return ok ? value : 0;
}

static std::string LogPath()
{
    return testsupport::ExeDir() + "\\ERRMSG.INI";
}

void LogClear()
{
    static bool primed = false;
    if (!primed) {
        primed = true;
        LogWrite("test start"); // the first call of a process only deletes the old log
    }
    testsupport::RemoveFile(LogPath());
}

// Cuts at the first equals sign only, so "3=a=b" gives "a=b".
std::vector<std::string> LogTexts()
{
    std::vector<std::string> out;
    for (const auto& line : testsupport::ReadLines(LogPath())) {
        size_t eq = line.find('=');
        out.push_back(eq == std::string::npos ? line : line.substr(eq + 1));
    }
    return out;
}

// Returns the log without the trace lines written on each call, so tests can compare just the
// messages that report something.
std::vector<std::string> LogMessages()
{
    static const char* const kTraces[] = {"EncParamInit ", "EncParamApply ", "MPGenSourceSet ",
                                          "MPGenSetTVFormat "};
    std::vector<std::string> out;
    for (const auto& text : LogTexts()) {
        bool trace = false;
        for (const char* t : kTraces)
            trace = trace || text.compare(0, strlen(t), t) == 0;
        if (!trace)
            out.push_back(text);
    }
    return out;
}

std::string GoldenPath(const char* name)
{
    const char* src = getenv("SUITE_SOURCE_DIR");
    // An unset or empty variable falls back to the folder above the executable's.
    std::string base = (src && *src) ? testsupport::HostPathToWin(std::string(src) + "/apps/tvmain/encparam")
                                     : testsupport::ExeDir() + "\\..";
    return base + "\\tests\\golden\\" + name;
}

std::vector<int> ReadWords(const std::string& path)
{
    std::vector<int> out;
    for (const auto& line : testsupport::ReadLines(path)) {
        char* end = nullptr;
        long v = strtol(line.c_str(), &end, 16);
        // A line that is not four characters of valid hexadecimal becomes -1 instead of being
        // skipped, so positions still match the file: "00FF" gives 255, "FF" gives -1.
        out.push_back((line.size() == 4 && end && *end == 0) ? (int)v : -1);
    }
    return out;
}

std::string IniText(const char* section, const char* key, const char* def)
{
    char buf[1024];
    GetPrivateProfileStringA(section, key, def, buf, sizeof(buf), "MVNTVFM.INI");
    return buf;
}

// Null text deletes the key here, which lets a test set up a missing entry.
void IniPut(const char* section, const char* key, const char* text)
{
    WritePrivateProfileStringA(section, key, text, "MVNTVFM.INI");
}

} // namespace enctest
