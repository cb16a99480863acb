// The MPEG audio decoder filter as the playback graphs name it. CLSID_CMpegAudioCodec comes from the system
// headers.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <dshow.h>

#define MPGADEC_FILTER_NAME L"MPEG Audio Decoder"
