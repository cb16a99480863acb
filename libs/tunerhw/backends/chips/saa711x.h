// The SAA711x video decoder that several boards carry beside their capture chip.
#pragma once

enum { SAA711X_CHROMA = 14, SAA711X_CHROMA_KEEP = 0x8F }; // chroma control register: standard in bits 4-6

// The chroma standard bits of register 14 for a tvFormat code (0 for the NTSC/PAL default).
int Saa711xChromaBits(int format);
