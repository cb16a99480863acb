// The MPEG video decoder filters of the software playback and the capture plug-in: the outside decoder and the
// system's (CLSID_CMpegVideoCodec comes from the system headers). Include <initguid.h> first in the one file
// that defines the GUIDs.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <dshow.h>

// {9BC1B781-85E3-11D2-98D0-0080C84E9C39}
DEFINE_GUID(CLSID_CyberLinkVideoDecoder, 0x9bc1b781, 0x85e3, 0x11d2, 0x98, 0xd0, 0x00, 0x80, 0xc8, 0x4e, 0x9c, 0x39);

#define MPGVDEC_CYBERLINK_NAME L"CyberLink Video/SP Decoder"
#define MPGVDEC_SYSTEM_NAME L"MPEG Video Decoder"
