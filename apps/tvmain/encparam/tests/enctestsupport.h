// Fixtures of the encoder module's tests: registry values put back as they were, the diagnostic log read
// back, the golden files of the source tree, and the word files read as numbers.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace enctest
{

// Saves the named values of a key (or the key's absence) and puts them back at the end. When the key or
// one of its parents did not exist, the topmost missing key is removed with its subtree instead.
class ScopedRegValues
{
  public:
    ScopedRegValues(HKEY root, std::string subkey, std::vector<std::string> names);
    ~ScopedRegValues();

  private:
    struct Saved {
        std::string name;
        bool present;
        DWORD type;
        std::vector<BYTE> data;
    };
    HKEY root_;
    std::string subkey_;
    std::string createdTop_; // the topmost key that did not exist, or empty
    std::vector<Saved> saved_;
};

// A folder that did not exist is removed (when empty) at the end.
class ScopedFolder
{
  public:
    explicit ScopedFolder(std::string path);
    ~ScopedFolder();

  private:
    std::string path_;
    bool existed_;
};

std::string RegString(HKEY root, const char* subkey, const char* name, bool* present = nullptr);
DWORD RegDword(HKEY root, const char* subkey, const char* name, bool* present = nullptr);

// The texts of the diagnostic log ERRMSG.INI beside the test program (without their "Mxxxx=" keys). Clear
// removes the file; the first log call of the process has already been made, so every later line lands.
void LogClear();
std::vector<std::string> LogTexts();
// The texts, without the module's trace lines of its entry points.
std::vector<std::string> LogMessages();

// A golden file of the source tree.
std::string GoldenPath(const char* name);
// The words of a word file, -1 for a line that is not four hexadecimal digits.
std::vector<int> ReadWords(const std::string& path);

std::string IniText(const char* section, const char* key, const char* def = "\x01");
void IniPut(const char* section, const char* key, const char* text);

} // namespace enctest
