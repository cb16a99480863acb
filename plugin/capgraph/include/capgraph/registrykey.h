// A registry key by root and subkey, opened for each call and closed again: the values the capture plug-in
// and the capture service controller read and write.
#pragma once

#include <windows.h>

#include <string>

class CRegistryKey
{
  public:
    // The subkey text is copied: callers pass temporaries.
    CRegistryKey(HKEY root, const char* subkey);
    ~CRegistryKey();

    // The value's first four bytes, or the default when the key or the value cannot be read.
    DWORD GetDword(const char* name, DWORD defaultValue);
    // The value into the buffer (always terminated); 1 when read, else 0 and an empty buffer.
    int GetString(const char* name, char* buffer, DWORD size);
    // Writes the text as a string value, creating the key when missing. 1 when written.
    int SetString(const char* name, const char* text);

  private:
    HKEY root_;
    std::string subkey_;
};
