/*
 * Wraps one registry key handle for reading and writing values through the Zw calls. A key is
 * opened by absolute path, relative to another key, or from a device's driver key, and a failed
 * open leaves the handle null, which the methods test before they use it. Value, StringValue and
 * NumericValue all fetch their data through Query, which gives them a pool block they must free.
 * Nothing is cached, so each read asks the registry again.
 */
#include "kernel/regkey.h"

#include <string.h>

namespace {

// With a null root the name must be an absolute path; otherwise it is relative to root.
// OBJ_KERNEL_HANDLE keeps the handle out of the handle table of whatever process the code happens
// to run in.
HANDLE OpenKey(const WCHAR* name, HANDLE root)
{
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, name);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
    HANDLE key = nullptr;
    return NT_SUCCESS(ZwOpenKey(&key, KEY_ALL_ACCESS, &attributes)) ? key : nullptr;
}

// A whole string of decimal digits, or of hexadecimal digits after "0x"; anything else is no number.
bool ParseNumber(const CUnicodeString& text, ULONG* number)
{
    ULONG chars = text.Chars(), at = 0, base = 10, value = 0;
    const WCHAR* s = text.Buffer;
    // A bare "0x" has only two characters, stays decimal and then fails at the x.
    if (chars > 2 && s[0] == L'0' && (s[1] == L'x' || s[1] == L'X')) {
        base = 16;
        at = 2;
    }
    // Only an empty string ends here, since the hexadecimal branch has at least one character
    // after its prefix.
    if (at == chars)
        return false;
    for (; at < chars; ++at) {
        WCHAR c = s[at];
        ULONG digit;
        if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        else if (base == 16 && c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        else if (base == 16 && c >= L'A' && c <= L'F')
            digit = c - L'A' + 10;
        else
            return false;
        // "0x1F" gives 1, then 1 * 16 + 15 = 31.
        value = value * base + digit;
    }
    *number = value;
    return true;
}

} // namespace

CRegKey::CRegKey(const WCHAR* path) : m_hKey(path ? OpenKey(path, nullptr) : nullptr), m_bOwn(true) {}

CRegKey::CRegKey(HANDLE key, bool owns) : m_hKey(key), m_bOwn(owns) {}

CRegKey::~CRegKey()
{
    // An owning object may hold a null handle when its open failed, so both conditions are needed.
    if (m_hKey && m_bOwn)
        ZwClose(m_hKey);
}

CRegKey* CRegKey::DeviceKey(PDEVICE_OBJECT physicalDevice, const WCHAR* subkey)
{
    HANDLE handle = nullptr;
    if (!NT_SUCCESS(IoOpenDeviceRegistryKey(physicalDevice, PLUGPLAY_REGKEY_DRIVER, KEY_READ | KEY_WRITE, &handle)))
        return nullptr;
    CRegKey* key = new (NonPagedPool) CRegKey(handle, true);
    // No object owns the handle yet, so it has to be closed by hand.
    if (!key) {
        ZwClose(handle);
        return nullptr;
    }
    if (!subkey)
        return key;
    // The child has a handle of its own, so the parent can be closed at once. A child that did not
    // open is null and is returned as such.
    CRegKey* child = key->Subkey(subkey);
    delete key;
    return child;
}

CRegKey* CRegKey::Subkey(const WCHAR* name)
{
    if (!m_hKey || !name)
        return nullptr;
    HANDLE key = OpenKey(name, m_hKey);
    if (!key)
        return nullptr;
    CRegKey* subkey = new (NonPagedPool) CRegKey(key, true);
    // Without an object to own it the handle would leak.
    if (!subkey)
        ZwClose(key);
    return subkey;
}

PKEY_VALUE_PARTIAL_INFORMATION CRegKey::Query(const WCHAR* name)
{
    if (!m_hKey || !name)
        return nullptr;
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    ULONG size = 0;
    // The first call passes no buffer and only learns the size. A missing value gives a different
    // status from the two tested below and ends as null.
    NTSTATUS status = ZwQueryValueKey(m_hKey, &valueName, KeyValuePartialInformation, nullptr, 0, &size);
    if (status != STATUS_BUFFER_TOO_SMALL && status != STATUS_BUFFER_OVERFLOW)
        return nullptr;
    PKEY_VALUE_PARTIAL_INFORMATION info = (PKEY_VALUE_PARTIAL_INFORMATION) new (NonPagedPool) UCHAR[size];
    // The value may change between the two calls; if it no longer fits, the second call fails, the
    // block is freed and callers see the value as missing.
    if (info && !NT_SUCCESS(ZwQueryValueKey(m_hKey, &valueName, KeyValuePartialInformation, info, size, &size))) {
        delete[](UCHAR*) info;
        info = nullptr;
    }
    return info;
}

bool CRegKey::Value(const WCHAR* name, ULONG* type, ULONG bufferSize, ULONG* dataSize, PVOID buffer)
{
    PKEY_VALUE_PARTIAL_INFORMATION info = Query(name);
    if (!info)
        return false;
    if (type)
        *type = info->Type;
    // Set whether or not the data fit, so a caller can pass a null buffer to learn the size. The
    // result is true even when nothing was copied; compare this size with bufferSize to tell.
    if (dataSize)
        *dataSize = info->DataLength;
    if (buffer && bufferSize >= info->DataLength)
        memcpy(buffer, info->Data, info->DataLength);
    delete[](UCHAR*) info;
    return true;
}

CUnicodeString CRegKey::StringValue(const WCHAR* name)
{
    CUnicodeString text;
    PKEY_VALUE_PARTIAL_INFORMATION info = Query(name);
    if (info && (info->Type == REG_SZ || info->Type == REG_EXPAND_SZ)) {
        // DataLength counts bytes, and an odd last byte is dropped: 7 bytes give 3 characters.
        ULONG chars = info->DataLength / sizeof(WCHAR);
        const WCHAR* data = (const WCHAR*)info->Data;
        // A stored string need not be terminated, and may carry its terminator: stop at the first zero.
        ULONG used = 0;
        while (used < chars && data[used])
            ++used;
        text = CUnicodeString(data, used);
    }
    // Deleting null does nothing, so a missing value needs no branch of its own.
    delete[](UCHAR*) info;
    return text;
}

ULONG CRegKey::NumericValue(const WCHAR* name, ULONG defaultValue)
{
    ULONG result = defaultValue;
    PKEY_VALUE_PARTIAL_INFORMATION info = Query(name);
    if (info && info->Type == REG_DWORD && info->DataLength == sizeof(ULONG)) {
        memcpy(&result, info->Data, sizeof(ULONG));
    } else if (info && (info->Type == REG_SZ || info->Type == REG_EXPAND_SZ)) {
        // StringValue queries the value again, so this block is released first and set to null to
        // keep the delete at the end from freeing it twice.
        delete[](UCHAR*) info;
        info = nullptr;
        ULONG number;
        if (ParseNumber(StringValue(name), &number))
            result = number;
    }
    delete[](UCHAR*) info;
    return result;
}

// The size is in bytes, and the status of the registry call goes back unchanged.
NTSTATUS CRegKey::WriteValue(const WCHAR* name, ULONG type, const void* data, ULONG size)
{
    if (!m_hKey)
        return STATUS_INVALID_HANDLE;
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    return ZwSetValueKey(m_hKey, &valueName, 0, type, (PVOID)data, size);
}
