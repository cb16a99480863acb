// The registry and files. Wine's ntdll already knows the kernel's object names (\Registry\Machine\...,
// \??\C:\...): the calls go to it after the IRQL check, with \DosDevices\ and \SystemRoot\ spelled as Wine
// spells them, and every handle a driver opens is accounted to it.
#include "kface.h"

#include <string.h>
#include <wchar.h>

using namespace kshost;

namespace {

// Passes a driver's registry and file calls to the Nt functions of the same name in ntdll. Each Zw
// routine first requires PASSIVE_LEVEL through AtPassive and otherwise returns
// STATUS_INVALID_DEVICE_STATE without calling ntdll. Calls that open something send the object
// attributes through Attributes and record a successful handle with HandleOpened; ZwClose removes
// that record before it closes the handle. Calls on an open handle pass their arguments on
// unchanged. OpenKeyPath does the same open and record for key paths the host builds itself, as
// IoOpenDeviceRegistryKey does.
#define NTDLL(name) ((name##Type*)NtdllProc(#name))

// These are function types, not pointers, which is why NTDLL adds the star. NTDLL builds the
// type's name from the export's, so a new call needs a typedef named exactly like the ntdll
// function plus "Type". Parameters and NTAPI must match the export, as the cast hides a mismatch
// from the compiler.
typedef NTSTATUS NTAPI NtOpenKeyType(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES);
typedef NTSTATUS NTAPI NtCreateKeyType(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, ULONG, PUNICODE_STRING, ULONG, PULONG);
typedef NTSTATUS NTAPI NtCloseType(HANDLE);
typedef NTSTATUS NTAPI NtQueryValueKeyType(HANDLE, PUNICODE_STRING, KEY_VALUE_INFORMATION_CLASS, PVOID, ULONG, PULONG);
typedef NTSTATUS NTAPI NtSetValueKeyType(HANDLE, PUNICODE_STRING, ULONG, ULONG, PVOID, ULONG);
typedef NTSTATUS NTAPI NtDeleteValueKeyType(HANDLE, PUNICODE_STRING);
typedef NTSTATUS NTAPI NtDeleteKeyType(HANDLE);
typedef NTSTATUS NTAPI NtFlushKeyType(HANDLE);
typedef NTSTATUS NTAPI NtEnumerateKeyType(HANDLE, ULONG, KEY_INFORMATION_CLASS, PVOID, ULONG, PULONG);
typedef NTSTATUS NTAPI NtEnumerateValueKeyType(HANDLE, ULONG, KEY_VALUE_INFORMATION_CLASS, PVOID, ULONG, PULONG);
typedef NTSTATUS NTAPI NtCreateFileType(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG,
                                ULONG, ULONG, PVOID, ULONG);
typedef NTSTATUS NTAPI NtOpenFileType(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, ULONG, ULONG);
typedef NTSTATUS NTAPI NtReadFileType(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, PLARGE_INTEGER,
                              PULONG);
typedef NTSTATUS NTAPI NtWriteFileType(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, PLARGE_INTEGER,
                               PULONG);
typedef NTSTATUS NTAPI NtQueryInformationFileType(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
typedef NTSTATUS NTAPI NtSetInformationFileType(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);

// IrqlAtMost gets the driver's calling address as well as the function name, so the exported
// routine has to pass its own KS_CALLER. On false the caller must return at once; its output
// parameters are then left unwritten.
bool AtPassive(const char* function, const void* caller)
{
    return IrqlAtMost(PASSIVE_LEVEL, KS_STOP_PASSIVE_CALL_AT_RAISED_IRQL, function, caller);
}

// Object attributes as Wine takes them: no kernel-handle flag (every handle here is the process's), and a
// file name whose kernel prefix Wine does not know replaced by its meaning.
struct Attributes {
    // A copy, so that the driver's own structure is never modified. After a rewrite its ObjectName
    // points to name, whose Buffer points to buffer, both inside this same object. It must
    // therefore not be copied and must live until the ntdll call returns, as a local variable in
    // each routine does.
    OBJECT_ATTRIBUTES attributes;
    UNICODE_STRING name;
    WCHAR buffer[600];

    // Pass file as false for registry keys: their names then go through untouched and only the
    // handle flag is removed. Each early return below leaves ObjectName pointing to the driver's
    // own string.
    Attributes(const OBJECT_ATTRIBUTES* given, bool file)
    {
        attributes = *given;
        attributes.Attributes &= ~OBJ_KERNEL_HANDLE;
        if (!file || !given->ObjectName || !given->ObjectName->Buffer)
            return;
        const UNICODE_STRING* original = given->ObjectName;
        // Length counts bytes, and the string need not be terminated, so everything below works
        // from this count and not from a terminator.
        size_t chars = original->Length / sizeof(WCHAR);
        static const WCHAR kDosDevices[] = L"\\DosDevices\\";
        static const WCHAR kSystemRoot[] = L"\\SystemRoot\\";
        const size_t dosChars = wcslen(kDosDevices), rootChars = wcslen(kSystemRoot);
        WCHAR prefix[300] = L"";
        size_t skip = 0;
        if (chars >= dosChars && !_wcsnicmp(original->Buffer, kDosDevices, dosChars)) {
            wcscpy(prefix, L"\\??\\");
            skip = dosChars;
        } else if (chars >= rootChars && !_wcsnicmp(original->Buffer, kSystemRoot, rootChars)) {
            // The limit of 290 in an array of 300 leaves room for the backslash added next. That
            // backslash is needed because the skipped prefix included its own.
            WindowsFolder(prefix, 290);
            wcscat(prefix, L"\\");
            skip = rootChars;
        } else {
            return;
        }
        size_t prefixChars = wcslen(prefix);
        // A result of 599 characters is the longest accepted. A longer one is not truncated, which
        // could name a different file; the driver's original name is passed on instead.
        if (prefixChars + chars - skip >= sizeof(buffer) / sizeof(WCHAR))
            return;
        wcscpy(buffer, prefix);
        // Overwrites the terminator wcscpy wrote, so the new name has none and is bounded by
        // Length alone. A name that is just the prefix copies nothing here.
        memcpy(buffer + prefixChars, original->Buffer + skip, (chars - skip) * sizeof(WCHAR));
        name.Buffer = buffer;
        name.Length = (USHORT)((prefixChars + chars - skip) * sizeof(WCHAR));
        name.MaximumLength = name.Length;
        attributes.ObjectName = &name;
    }
};

} // namespace

namespace kshost {

// The path must be a terminated, full registry path, short enough for its size in bytes to fit the
// USHORT Length. There is no IRQL check here, so a caller acting for a driver makes its own first.
// The caller address is recorded with the handle, and created may be null.
NTSTATUS OpenKeyPath(const WCHAR* path, ACCESS_MASK access, bool create, PHANDLE handle, const void* caller,
                     bool* created)
{
    UNICODE_STRING name;
    // The cast is needed only because UNICODE_STRING has no const form; the path is borrowed for
    // the call, not copied.
    name.Buffer = (PWSTR)path;
    name.Length = (USHORT)(wcslen(path) * sizeof(WCHAR));
    name.MaximumLength = name.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    // Stays 0 when the key is only opened, so created is then reported as false. With create set,
    // an existing key is opened and also gives false; only REG_CREATED_NEW_KEY gives true.
    ULONG disposition = 0;
    NTSTATUS status = create ? NTDLL(NtCreateKey)(handle, access, &attributes, 0, nullptr, 0, &disposition)
                             : NTDLL(NtOpenKey)(handle, access, &attributes);
    if (created)
        *created = NT_SUCCESS(status) && disposition == REG_CREATED_NEW_KEY;
    if (NT_SUCCESS(status))
        HandleOpened(*handle, caller, "registry key");
    return status;
}

} // namespace kshost

extern "C" NTSTATUS NTAPI ZwOpenKey(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES given)
{
    const void* caller = KS_CALLER;
    if (!AtPassive("ZwOpenKey", caller))
        return STATUS_INVALID_DEVICE_STATE;
    Attributes attributes(given, false);
    NTSTATUS status = NTDLL(NtOpenKey)(handle, access, &attributes.attributes);
    // Only a successful call has stored a handle worth recording. Each handle recorded here is
    // expected back through ZwClose.
    if (NT_SUCCESS(status))
        HandleOpened(*handle, caller, "registry key");
    return status;
}

extern "C" NTSTATUS NTAPI ZwCreateKey(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES given, ULONG index,
                                      PUNICODE_STRING className, ULONG options, PULONG disposition)
{
    const void* caller = KS_CALLER;
    if (!AtPassive("ZwCreateKey", caller))
        return STATUS_INVALID_DEVICE_STATE;
    Attributes attributes(given, false);
    // The disposition pointer is the driver's own, so ntdll tells the driver directly whether the
    // key was created or merely opened.
    NTSTATUS status = NTDLL(NtCreateKey)(handle, access, &attributes.attributes, index, className, options, disposition);
    if (NT_SUCCESS(status))
        HandleOpened(*handle, caller, "registry key");
    return status;
}

extern "C" NTSTATUS NTAPI ZwClose(HANDLE handle)
{
    const void* caller = KS_CALLER;
    if (!AtPassive("ZwClose", caller))
        return STATUS_INVALID_DEVICE_STATE;
    // The record is checked before anything is closed. A handle that is not on record, such as one
    // closed a moment ago, is reported and never reaches NtClose, which could otherwise close an
    // unrelated handle that has since received the same value.
    if (!HandleClosed(handle)) {
        Stop(KS_STOP_BAD_HANDLE, "ZwClose", caller, "handle %p is not open", handle);
        return STATUS_INVALID_HANDLE;
    }
    return NTDLL(NtClose)(handle);
}

extern "C" NTSTATUS NTAPI ZwQueryValueKey(HANDLE key, PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS type,
                                          PVOID information, ULONG length, PULONG result)
{
    if (!AtPassive("ZwQueryValueKey", KS_CALLER))
        return STATUS_INVALID_DEVICE_STATE;
    // A driver may ask with a short buffer to learn the size it needs: ntdll's status and the
    // length in result come back unchanged.
    return NTDLL(NtQueryValueKey)(key, name, type, information, length, result);
}

extern "C" NTSTATUS NTAPI ZwSetValueKey(HANDLE key, PUNICODE_STRING name, ULONG index, ULONG type, PVOID data,
                                        ULONG size)
{
    if (!AtPassive("ZwSetValueKey", KS_CALLER))
        return STATUS_INVALID_DEVICE_STATE;
    return NTDLL(NtSetValueKey)(key, name, index, type, data, size);
}

extern "C" NTSTATUS NTAPI ZwDeleteValueKey(HANDLE key, PUNICODE_STRING name)
{
    if (!AtPassive("ZwDeleteValueKey", KS_CALLER))
        return STATUS_INVALID_DEVICE_STATE;
    return NTDLL(NtDeleteValueKey)(key, name);
}

extern "C" NTSTATUS NTAPI ZwDeleteKey(HANDLE key)
{
    if (!AtPassive("ZwDeleteKey", KS_CALLER))
        return STATUS_INVALID_DEVICE_STATE;
    return NTDLL(NtDeleteKey)(key);
}

extern "C" NTSTATUS NTAPI ZwFlushKey(HANDLE key)
{
    if (!AtPassive("ZwFlushKey", KS_CALLER))
        return STATUS_INVALID_DEVICE_STATE;
    return NTDLL(NtFlushKey)(key);
}

extern "C" NTSTATUS NTAPI ZwEnumerateKey(HANDLE key, ULONG index, KEY_INFORMATION_CLASS type, PVOID information,
                                         ULONG length, PULONG result)
{
    if (!AtPassive("ZwEnumerateKey", KS_CALLER))
        return STATUS_INVALID_DEVICE_STATE;
    // Ends the way ntdll ends it: the driver counts index up from 0 until the status is
    // STATUS_NO_MORE_ENTRIES.
    return NTDLL(NtEnumerateKey)(key, index, type, information, length, result);
}

extern "C" NTSTATUS NTAPI ZwEnumerateValueKey(HANDLE key, ULONG index, KEY_VALUE_INFORMATION_CLASS type,
                                              PVOID information, ULONG length, PULONG result)
{
    if (!AtPassive("ZwEnumerateValueKey", KS_CALLER))
        return STATUS_INVALID_DEVICE_STATE;
    return NTDLL(NtEnumerateValueKey)(key, index, type, information, length, result);
}

extern "C" NTSTATUS NTAPI ZwCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES given,
                                       PIO_STATUS_BLOCK status, PLARGE_INTEGER allocation, ULONG fileAttributes,
                                       ULONG share, ULONG disposition, ULONG options, PVOID ea, ULONG eaLength)
{
    const void* caller = KS_CALLER;
    if (!AtPassive("ZwCreateFile", caller))
        return STATUS_INVALID_DEVICE_STATE;
    // True asks for the prefix rewrite. The object stays in scope past the call because the
    // rewritten name lives inside it.
    Attributes attributes(given, true);
    // Two results exist here: status is the driver's I/O status block, which ntdll fills, and
    // result is the returned code that decides whether the handle is recorded.
    NTSTATUS result = NTDLL(NtCreateFile)(handle, access, &attributes.attributes, status, allocation, fileAttributes,
                                          share, disposition, options, ea, eaLength);
    if (NT_SUCCESS(result))
        HandleOpened(*handle, caller, "file");
    return result;
}

extern "C" NTSTATUS NTAPI ZwOpenFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES given,
                                     PIO_STATUS_BLOCK status, ULONG share, ULONG options)
{
    const void* caller = KS_CALLER;
    if (!AtPassive("ZwOpenFile", caller))
        return STATUS_INVALID_DEVICE_STATE;
    Attributes attributes(given, true);
    NTSTATUS result = NTDLL(NtOpenFile)(handle, access, &attributes.attributes, status, share, options);
    if (NT_SUCCESS(result))
        HandleOpened(*handle, caller, "file");
    return result;
}

extern "C" NTSTATUS NTAPI ZwReadFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
                                     PIO_STATUS_BLOCK status, PVOID buffer, ULONG length, PLARGE_INTEGER offset,
                                     PULONG key)
{
    if (!AtPassive("ZwReadFile", KS_CALLER))
        return STATUS_INVALID_DEVICE_STATE;
    // Nothing waits here. On a file opened for asynchronous I/O the status can be STATUS_PENDING,
    // and the driver must then keep the buffer and the status block valid until the read
    // completes. The event is passed on as the driver gave it.
    return NTDLL(NtReadFile)(file, event, apc, context, status, buffer, length, offset, key);
}

extern "C" NTSTATUS NTAPI ZwWriteFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, PVOID context,
                                      PIO_STATUS_BLOCK status, PVOID buffer, ULONG length, PLARGE_INTEGER offset,
                                      PULONG key)
{
    if (!AtPassive("ZwWriteFile", KS_CALLER))
        return STATUS_INVALID_DEVICE_STATE;
    // The same rules as for ZwReadFile apply: a pending write still uses the driver's buffer and
    // status block after the return.
    return NTDLL(NtWriteFile)(file, event, apc, context, status, buffer, length, offset, key);
}

extern "C" NTSTATUS NTAPI ZwQueryInformationFile(HANDLE file, PIO_STATUS_BLOCK status, PVOID information,
                                                 ULONG length, FILE_INFORMATION_CLASS type)
{
    if (!AtPassive("ZwQueryInformationFile", KS_CALLER))
        return STATUS_INVALID_DEVICE_STATE;
    return NTDLL(NtQueryInformationFile)(file, status, information, length, type);
}

extern "C" NTSTATUS NTAPI ZwSetInformationFile(HANDLE file, PIO_STATUS_BLOCK status, PVOID information, ULONG length,
                                               FILE_INFORMATION_CLASS type)
{
    if (!AtPassive("ZwSetInformationFile", KS_CALLER))
        return STATUS_INVALID_DEVICE_STATE;
    return NTDLL(NtSetInformationFile)(file, status, information, length, type);
}

extern "C" NTSTATUS NTAPI IoOpenDeviceRegistryKey(PDEVICE_OBJECT device, ULONG type, ACCESS_MASK access,
                                                  PHANDLE handle)
{
    // Taken in the exported routine and handed to OpenKeyPath, so that the key is accounted to the
    // driver's call and not to the host.
    const void* caller = KS_CALLER;
    if (!AtPassive("IoOpenDeviceRegistryKey", caller))
        return STATUS_INVALID_DEVICE_STATE;
    // Only the physical device object has the keys; only its driver key is kept here.
    if (!BusIsPdo(device) || type != PLUGPLAY_REGKEY_DRIVER)
        return STATUS_INVALID_DEVICE_REQUEST;
    WCHAR path[300];
    // %hs because the bus gives its key as a narrow string. The fixed part takes 18 characters,
    // which leaves 281 for the key beside the terminator.
    swprintf(path, 300, L"\\Registry\\Machine\\%hs", BusDriverKey(device));
    // With create set, a driver key that does not exist yet is made on the first request, so the
    // driver need not tell the two cases apart. The null means that nobody asks which it was. The
    // driver closes the handle with ZwClose.
    return OpenKeyPath(path, access, true, handle, caller, nullptr);
}
