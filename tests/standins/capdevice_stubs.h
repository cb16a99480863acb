// The test-only stand-ins of the USB capture device's outside filters (capdevice_stubs.ax): their classes
// and names as the capture plug-in creates them. Include <initguid.h> first in the one file that defines
// the GUIDs.
#pragma once

#include <windows.h>
#include <objbase.h>

// {76001800-5325-11D4-894B-0010A4ECDC5E}
DEFINE_GUID(CLSID_StubUsbVideoSource, 0x76001800, 0x5325, 0x11d4, 0x89, 0x4b, 0x00, 0x10, 0xa4, 0xec, 0xdc, 0x5e);
// {AF0A94A1-8B14-11D4-ADA9-0050DA4DE9DD}
DEFINE_GUID(CLSID_StubAudioSource, 0xaf0a94a1, 0x8b14, 0x11d4, 0xad, 0xa9, 0x00, 0x50, 0xda, 0x4d, 0xe9, 0xdd);
// {14CAC661-590C-11D4-823F-0080C8DE2703}
DEFINE_GUID(CLSID_StubUsbVideoSink, 0x14cac661, 0x590c, 0x11d4, 0x82, 0x3f, 0x00, 0x80, 0xc8, 0xde, 0x27, 0x03);
// {E8DEE1C0-5817-11D4-823F-0080C8DE2703}
DEFINE_GUID(CLSID_StubPcmDelay, 0xe8dee1c0, 0x5817, 0x11d4, 0x82, 0x3f, 0x00, 0x80, 0xc8, 0xde, 0x27, 0x03);

#define STUB_USB_SOURCE_NAME L"Quarlon USB Video Source"
#define STUB_AUDIO_SOURCE_NAME L"Quarlon Audio Source"
#define STUB_USB_SINK_NAME L"Quarlon USB Video Sink"
#define STUB_PCM_DELAY_NAME L"Quarlon PCM Delay Filter"
