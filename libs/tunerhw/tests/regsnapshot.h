// A registry key kept as it was for a test: the values of a key that exists are put aside and written back
// afterwards (values the test added are removed; subkeys are left alone); a key that did not exist is
// removed again from its first missing part. The prefix's installed card key and the capture driver's keys
// outlive every test that changes them.
#pragma once

#include "tunerhw_testenv.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace tunerhw_test
{

class RegKeySnapshot
{
  public:
    RegKeySnapshot(HKEY root, const std::string& path) : root_(root), path_(path)
    {
        HKEY key;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            scratch_ = std::make_unique<ScratchRegPath>(root, path);
            return;
        }
        for (DWORD i = 0;; i++) {
            char name[256];
            DWORD nameSize = sizeof(name);
            DWORD type = 0;
            DWORD size = 0;
            if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
                break;
            Value v;
            v.name = name;
            v.type = type;
            v.data.resize(size ? size : 1);
            DWORD dataSize = size;
            if (RegQueryValueExA(key, name, nullptr, &v.type, v.data.data(), &dataSize) == ERROR_SUCCESS) {
                v.data.resize(dataSize);
                values_.push_back(v);
            }
        }
        RegCloseKey(key);
    }

    ~RegKeySnapshot()
    {
        if (scratch_)
            return; // the scratch path removes what the test made
        HKEY key;
        if (RegCreateKeyExA(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return;
        std::vector<std::string> now;
        for (DWORD i = 0;; i++) {
            char name[256];
            DWORD nameSize = sizeof(name);
            if (RegEnumValueA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            now.push_back(name);
        }
        for (const std::string& name : now)
            RegDeleteValueA(key, name.c_str());
        for (const Value& v : values_)
            RegSetValueExA(key, v.name.c_str(), 0, v.type, v.data.data(), (DWORD)v.data.size());
        RegCloseKey(key);
    }

    RegKeySnapshot(const RegKeySnapshot&) = delete;
    RegKeySnapshot& operator=(const RegKeySnapshot&) = delete;

  private:
    struct Value {
        std::string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    HKEY root_;
    std::string path_;
    std::vector<Value> values_;
    std::unique_ptr<ScratchRegPath> scratch_;
};

// Deletes one value (for a test that needs it absent); true when the key could be opened.
inline bool ClearRegValue(HKEY root, const char* path, const char* name)
{
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return false;
    RegDeleteValueA(key, name);
    RegCloseKey(key);
    return true;
}

// A card key that holds no configured card (no AgpioStart) for the life of the object, whatever the prefix
// installed; the installed values come back afterwards.
class UnconfiguredCardKey
{
  public:
    explicit UnconfiguredCardKey(const char* path) : snapshot_(HKEY_LOCAL_MACHINE, path)
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, "AgpioStart");
            RegCloseKey(key);
        }
    }

  private:
    RegKeySnapshot snapshot_;
};

} // namespace tunerhw_test
