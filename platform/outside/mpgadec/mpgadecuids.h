// The MPEG audio decoder filters as the playback graphs name them: the system's (CLSID_CMpegAudioCodec comes from
// the system headers) and the outside one of the software playback. Include <initguid.h> first in the one file
// that defines the GUIDs.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <dshow.h>

#define MPGADEC_FILTER_NAME L"MPEG Audio Decoder"

// {9BC1B780-85E3-11D2-98D0-0080C84E9C39}
DEFINE_GUID(CLSID_CyberLinkAudioDecoder, 0x9bc1b780, 0x85e3, 0x11d2, 0x98, 0xd0, 0x00, 0x80, 0xc8, 0x4e, 0x9c, 0x39);

#define MPGADEC_CYBERLINK_NAME L"CyberLink Audio Decoder"
