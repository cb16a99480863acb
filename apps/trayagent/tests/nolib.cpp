// A DLL under the TV hardware library's name that lacks SetTVParam: the tray program must not take it.
#include <windows.h>

extern "C" __declspec(dllexport) int __stdcall GetTVParam(DWORD)
{
    return 0x52;
}
