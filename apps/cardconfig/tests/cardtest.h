// What the card configuration tests share: the fixture files, a scratch folder, and the card keys as the
// registry holds them.
#pragma once

#include "testsupport.h"

#include <windows.h>

#include <string>

namespace cardtest
{

// A file of the tests' fixtures folder, seen from Windows.
std::string Fixture(const char* name);

// A folder beside the test program, emptied when made and removed with its files at the end.
class ScratchFolder
{
  public:
    explicit ScratchFolder(const char* name);
    ~ScratchFolder();
    const std::string& path() const { return path_; }
    std::string File(const char* name) const { return path_ + "\\" + name; }
    void Empty();

  private:
    std::string path_;
};

// A card key under HKLM, missing before the test and removed with its subkeys afterwards.
class GoneKey
{
  public:
    explicit GoneKey(std::string subkey);
    ~GoneKey();

  private:
    std::string subkey_;
};

bool KeyExists(const char* subkey);
// A value of a card key: a REG_DWORD as decimal, a REG_SZ as its text, "<missing>" or "<type N>".
std::string KeyValue(const char* subkey, const char* name);
// The number of values in the key (-1 when there is no key).
int KeyValueCount(const char* subkey);

} // namespace cardtest
