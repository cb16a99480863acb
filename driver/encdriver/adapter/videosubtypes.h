// The picture subtypes the video pins carry (the media subtypes of the RGB and YUV layouts).
#pragma once

#include "kernel/kmemory.h"

#define ENC_SUBTYPE_RGB(x) {0xE436EB70UL + (x), 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}
#define ENC_SUBTYPE_FOURCC(f) {(f), 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}

const ULONG kFourccUyvy = 0x59565955;
const ULONG kFourccY41p = 0x50313459;
const ULONG kFourccYuy2 = 0x32595559;

const GUID kSubtypeRgb565 = ENC_SUBTYPE_RGB(0xB);
const GUID kSubtypeRgb555 = ENC_SUBTYPE_RGB(0xC);
const GUID kSubtypeRgb24 = ENC_SUBTYPE_RGB(0xD);
const GUID kSubtypeRgb32 = ENC_SUBTYPE_RGB(0xE);
const GUID kSubtypeUyvy = ENC_SUBTYPE_FOURCC(kFourccUyvy);
const GUID kSubtypeY41p = ENC_SUBTYPE_FOURCC(kFourccY41p);
const GUID kSubtypeYuy2 = ENC_SUBTYPE_FOURCC(kFourccYuy2);
