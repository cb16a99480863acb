// A registry key of the kernel's registry (\Registry\Machine\...). A key that did not open answers every
// question with false, null, an empty string or the default.
#pragma once

#include "kernel/unicodestring.h"

class CRegKey
{
  public:
    // Opens an existing key by its absolute kernel path (all access, any case); the key is never created.
    explicit CRegKey(const WCHAR* path);
    CRegKey(HANDLE key, bool owns);
    ~CRegKey();

    bool IsOpen() const { return m_hKey != nullptr; }
    HANDLE Handle() const { return m_hKey; }
    // The named subkey as a new key that owns its handle, or null.
    CRegKey* Subkey(const WCHAR* name);
    // The device's driver key (read and write), or its named subkey when one is given; null when it does not
    // open. The caller deletes it.
    static CRegKey* DeviceKey(PDEVICE_OBJECT physicalDevice, const WCHAR* subkey);
    // Whether the value exists; its data are copied when bufferSize holds them.
    bool Value(const WCHAR* name, ULONG* type, ULONG bufferSize, ULONG* dataSize, PVOID buffer);
    // A string value (REG_SZ or REG_EXPAND_SZ); empty for anything else.
    CUnicodeString StringValue(const WCHAR* name);
    // A 4-byte DWORD, or a string holding a number (decimal, or 0x hexadecimal); the default otherwise.
    ULONG NumericValue(const WCHAR* name, ULONG defaultValue);
    NTSTATUS WriteValue(const WCHAR* name, ULONG type, const void* data, ULONG size);

  private:
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;
    // The value's partial information in a block from the pool (the caller deletes it), or null.
    PKEY_VALUE_PARTIAL_INFORMATION Query(const WCHAR* name);

    HANDLE m_hKey;
    bool m_bOwn;
};
