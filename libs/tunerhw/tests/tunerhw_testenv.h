// The world the library's settings code sees, made private to one test: the Windows-folder INI files it
// reads and writes, its registry keys, a scratch current folder, and the library state at load.
#pragma once

#include "core/tvstate.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <string.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace tunerhw_test
{

// A registry path that is removed after the test down from its first part that did not exist before, so
// that nothing the test created is left behind (and nothing that existed is deleted).
class ScratchRegPath {
public:
    ScratchRegPath(HKEY root, const std::string& path)
    {
        std::string prefix;
        size_t pos = 0;
        while (pos != std::string::npos) {
            size_t next = path.find('\\', pos);
            prefix = path.substr(0, next);
            HKEY k;
            if (RegOpenKeyExA(root, prefix.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
                RegCloseKey(k);
            } else {
                scratch_ = std::make_unique<testsupport::ScratchRegKey>(root, prefix);
                break;
            }
            pos = next == std::string::npos ? next : next + 1;
        }
        HKEY k;
        if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) ==
            ERROR_SUCCESS)
            RegCloseKey(k);
    }
    // True when the whole path already existed (so it is not removed).
    bool existed() const { return !scratch_; }

private:
    std::unique_ptr<testsupport::ScratchRegKey> scratch_;
};

inline bool RegKeyExists(HKEY root, const std::string& path)
{
    HKEY k;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

inline bool RegGetDword(HKEY root, const std::string& path, const char* name, DWORD* value)
{
    HKEY k;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD size = sizeof(*value);
    LONG rc = RegQueryValueExA(k, name, nullptr, &type, (BYTE*)value, &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS && type == REG_DWORD;
}

inline std::string RegGetString(HKEY root, const std::string& path, const char* name)
{
    HKEY k;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return "<no key>";
    char buf[512] = "";
    DWORD type = 0;
    DWORD size = sizeof(buf) - 1;
    LONG rc = RegQueryValueExA(k, name, nullptr, &type, (BYTE*)buf, &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::string(buf) : std::string("<no value>");
}

inline void RegSetDword(HKEY root, const std::string& path, const char* name, DWORD value)
{
    HKEY k;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(k, name, 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
    RegCloseKey(k);
}

inline void RegSetString(HKEY root, const std::string& path, const char* name, const char* text)
{
    HKEY k;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(k, name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
    RegCloseKey(k);
}

inline std::string IniGet(const char* section, const char* key, const std::string& file)
{
    char buf[512] = "";
    GetPrivateProfileStringA(section, key, "<missing>", buf, sizeof(buf), file.c_str());
    return buf;
}

// The raw line "key=..." of a section as it stands in the file (values keep their blanks).
inline std::string IniRawLine(const std::string& path, const char* section, const char* key)
{
    std::string want = std::string("[") + section + "]";
    bool in = false;
    for (const std::string& line : testsupport::ReadLines(path)) {
        if (!line.empty() && line[0] == '[') {
            in = line == want;
            continue;
        }
        if (in && line.compare(0, strlen(key) + 1, std::string(key) + "=") == 0)
            return line;
    }
    return "<missing>";
}

// Test fixture: the library's INI files of the Windows folder saved and removed, its registry keys scratch,
// a scratch current folder for the ".\" files, and the library state back at its load values.
class TunerWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetCurrentDirectoryA(sizeof(oldDir_), oldDir_);
        dir_ = testsupport::ExeDir() + "\\tunerhw.tmp";
        CreateDirectoryA(dir_.c_str(), nullptr);
        SetCurrentDirectoryA(dir_.c_str());
        RemoveLocal();
        TunerStateReset();
        TVwdmLogWrite("INIT CLEAR");
    }
    void TearDown() override
    {
        RemoveLocal();
        SetCurrentDirectoryA(oldDir_);
        RemoveDirectoryA(dir_.c_str());
        TunerStateReset();
    }
    void RemoveLocal()
    {
        testsupport::RemoveFile(dir_ + "\\MVTVFREQ.INI");
        testsupport::RemoveFile(dir_ + "\\ERRWDM.INI");
    }
    std::string Local(const char* name) const { return dir_ + "\\" + name; }

    char oldDir_[MAX_PATH];
    std::string dir_;
    testsupport::ScopedFile settings_{testsupport::WinDirFile("MVNTVFM.INI")};
    testsupport::ScopedFile fm_{testsupport::WinDirFile("MVNFM.INI")};
    testsupport::ScopedFile userDiv_{testsupport::WinDirFile("MVNTVDIV.INI")};
    testsupport::ScopedFile tunerDbg_{testsupport::WinDirFile("MVNTNDBG.INI")};
    ScratchRegPath bttv_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\BTTV"};
    ScratchRegPath tv1_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1"};
    ScratchRegPath tvAudio_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\TVAudio"};
};

} // namespace tunerhw_test
