/*
 * Helpers for the filter's tests: media file paths and bytes, the loaded module's own answer on
 * whether it can unload, scratch file names and the fake capture pin's interface lookup.
 */
#include "psmuxtest.h"

#include "testsupport.h"

#include <stdio.h>
#include <stdlib.h>

std::string MediaFile(const char* name)
{
    const char* dir = getenv("PESJOIN_MEDIA");
    return testsupport::HostPathToWin(std::string(dir ? dir : "") + "/" + name);
}

std::vector<BYTE> FileBytes(const char* path)
{
    std::string s = testsupport::ReadFileBytes(path);
    return std::vector<BYTE>(s.begin(), s.end());
}

HRESULT PesJoinCanUnload()
{
    HMODULE m = GetModuleHandleA("pesjoin.ax");
    if (!m)
        return S_OK; // never loaded, or gone already
    typedef HRESULT(STDAPICALLTYPE * Fn)();
    Fn canUnload = (Fn)(void*)GetProcAddress(m, "DllCanUnloadNow");
    return canUnload ? canUnload() : E_FAIL;
}

TempPath::TempPath(const char* prefix)
{
    char dir[MAX_PATH], name[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    GetTempFileNameA(dir, prefix, 0, name);
    // With 0 as its number GetTempFileNameA creates an empty file to claim the name; deleting it
    // leaves a path that does not exist yet.
    DeleteFileA(name);
    path_ = name;
}

STDMETHODIMP FakeCapturePin::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IQLCapturePin)) {
        *ppv = static_cast<IQLCapturePin*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}
