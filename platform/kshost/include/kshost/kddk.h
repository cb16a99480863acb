// The kernel-mode headers of the DDK, for C++ sources that are kernel code: the capture driver, the host's
// kernel face and the test drivers. Every such source includes this header and no user-mode header.
#pragma once

// The DDK's x86 InterlockedBitTestAndSet/Reset collide with the compiler's intrinsics of the same names.
#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset

// wdm.h tests NTDDI_WINVISTA in some places and NTDDI_VISTA in others; sdkddkver.h defines only the latter,
// so the test reads an undefined name as 0 and uses a Vista type that was never declared.
#include <sdkddkver.h>
#ifndef NTDDI_WINVISTA
#define NTDDI_WINVISTA NTDDI_VISTA
#endif

extern "C" {
#include <ntddk.h>
}

// ksmedia.h names TCHAR, which only the user-mode headers define; kernel code is Unicode.
typedef WCHAR TCHAR;

extern "C" {
#include <strmini.h>
#include <ks.h>
#include <ksmedia.h>
}
