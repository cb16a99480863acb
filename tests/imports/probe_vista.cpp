// A program that breaks the load rules on purpose, for the check's own test: it imports functions that came
// with Vista and a DLL that is not on the allow-list, and its header asks for Vista (set by the link). It is
// never run.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#undef NTDDI_VERSION
#define NTDDI_VERSION 0x06000000
#include <windows.h>
#include <dwmapi.h>

int main()
{
    SRWLOCK lock;
    InitializeSRWLock(&lock);
    BOOL composed = FALSE;
    DwmIsCompositionEnabled(&composed);
    return static_cast<int>(GetTickCount64() & 1) + composed;
}
