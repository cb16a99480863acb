// The card's DirectShow face: the four filters the capture driver shows through the system's kernel-streaming
// proxy, in one in-process COM module (qlksproxy.dll). The programs find them by friendly name in their
// device categories; this header gives their class identifiers and the module's exports for tests.
#pragma once

#include <windows.h>

#include "devseam/qldevice.h"

// {D7450A35-9A1B-4AE2-8C37-E640702F96E3} and following: the filters and their property pages.
DEFINE_GUID(CLSID_QlCaptureFilter, 0xd7450a35, 0x9a1b, 0x4ae2, 0x8c, 0x37, 0xe6, 0x40, 0x70, 0x2f, 0x96,
            0xe3);
DEFINE_GUID(CLSID_QlCrossbarFilter, 0x41009e0b, 0x6abc, 0x4d3b, 0xb3, 0x05, 0xe0, 0x2e, 0xf3, 0x1f, 0x62,
            0x53);
DEFINE_GUID(CLSID_QlTvTunerFilter, 0xd73f185b, 0x4260, 0x4e3b, 0xa4, 0xc2, 0x7d, 0x67, 0xb8, 0x07, 0xd0,
            0xf7);
DEFINE_GUID(CLSID_QlTvAudioFilter, 0x9aace83b, 0x56e5, 0x4581, 0xab, 0x19, 0xef, 0xa2, 0x7e, 0x8e, 0x76,
            0x34);
DEFINE_GUID(CLSID_QlCapturePage, 0xb71a990a, 0x63cf, 0x4306, 0x80, 0xc3, 0x07, 0xa0, 0x0c, 0xe8, 0xf0, 0x53);
DEFINE_GUID(CLSID_QlCrossbarPage, 0x20a448e8, 0x6bf7, 0x4c2d, 0x88, 0xd3, 0x82, 0x47, 0xe7, 0x14, 0xa0, 0x84);
DEFINE_GUID(CLSID_QlTvTunerPage, 0xcb158d36, 0x088c, 0x4663, 0x98, 0x4d, 0x38, 0x8e, 0xa6, 0xeb, 0x0e, 0xbe);
DEFINE_GUID(CLSID_QlTvAudioPage, 0x0dfd602d, 0x9d39, 0x46a8, 0xb3, 0xc0, 0x50, 0xaa, 0x58, 0x7d, 0x5e, 0x31);

// The friendly names the driver's set-up gives the filters.
#define QL_CAPTURE_NAME L"Quarlon 5840 PCI Capture"
#define QL_CROSSBAR_NAME L"Quarlon 5840 PCI CrossBar"
#define QL_TVTUNER_NAME L"Quarlon 5840 PCI TvTuner"
#define QL_TVAUDIO_NAME L"Quarlon 5840 PCI TvAudio"

// The module's file name, beside the programs in the build and in the prefix's registration.
#define QL_KSPROXY_MODULE "qlksproxy.dll"

// Exported by the module for tests, taken with GetProcAddress from the module COM loaded:
// "KsProxySetDevice" installs the device its filters open from then on (null puts the default back), and
// "KsProxyLiveObjects" counts its live objects (filters, pins' enumerators, pages).
typedef void(WINAPI* KsProxySetDeviceFn)(IQlDevice* device);
typedef LONG(WINAPI* KsProxyLiveObjectsFn)();
