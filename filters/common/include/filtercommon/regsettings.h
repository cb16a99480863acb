// A filter's stored settings: one root key (HKCU or HKLM) and one subkey, opened afresh for every read and
// write so that a property page's changes are seen by the next filter created.
#pragma once

#include <windows.h>

class RegSettings
{
  public:
    // The subkey text is copied (at most MAX_PATH - 1 characters).
    RegSettings(HKEY root, const char* subkey);

    // The value's first four bytes, whatever its type; the default when the key or the value cannot be read.
    DWORD GetDword(const char* name, DWORD def) const;
    // Creates the key when missing and writes REG_DWORD; 1 on success, 0 on failure.
    int SetDword(const char* name, DWORD value) const;
    // At most size bytes, always terminated within them; 1 on success, 0 on failure (the buffer is then left
    // as it was).
    int GetString(const char* name, char* buffer, DWORD size) const;
    // Creates the key when missing and writes REG_SZ with its terminating zero; 1 or 0.
    int SetString(const char* name, const char* text) const;

  private:
    HKEY root_;
    char subkey_[MAX_PATH];
};
