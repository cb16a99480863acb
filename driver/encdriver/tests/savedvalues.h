// Registry values of the machine that a test changes, put back as they were when it ends, and the DWORD
// helpers to read and write them.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

class SavedValues
{
  public:
    // Opens (or makes) HKLM\key, keeps the named values and deletes them, so every test starts without them.
    SavedValues(const char* key, std::initializer_list<const char*> names)
    {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        for (const char* name : names) {
            Saved saved;
            saved.name = name;
            DWORD size = sizeof(saved.data);
            saved.had = RegQueryValueExA(key_, name, nullptr, &saved.type, saved.data, &size) == 0;
            saved.size = size;
            RegDeleteValueA(key_, name);
            saved_.push_back(saved);
        }
    }
    ~SavedValues()
    {
        for (const Saved& saved : saved_) {
            if (saved.had)
                RegSetValueExA(key_, saved.name.c_str(), 0, saved.type, saved.data, saved.size);
            else
                RegDeleteValueA(key_, saved.name.c_str());
        }
        RegCloseKey(key_);
    }
    HKEY Key() const { return key_; }

  private:
    struct Saved {
        std::string name;
        bool had = false;
        DWORD type = 0, size = 0;
        BYTE data[64];
    };
    HKEY key_ = nullptr;
    std::vector<Saved> saved_;
};

inline DWORD ReadDword(HKEY key, const char* name, DWORD missing = 0xDEAD)
{
    DWORD value = 0, size = sizeof(value), type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, (BYTE*)&value, &size) != 0 || type != REG_DWORD)
        return missing;
    return value;
}

inline void WriteDword(HKEY key, const char* name, DWORD value)
{
    RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
}
