// The SAA711x video decoder that several boards carry beside their capture chip.
#pragma once

enum { SAA711X_CHROMA = 14, SAA711X_CHROMA_KEEP = 0x8F }; // chroma control register: standard in bits 4-6

// The chroma standard bits of register 14 for a tvFormat code (0 for the NTSC/PAL default).
int Saa711xChromaBits(int format);

// The picture controls on the decoder's registers 10-13, for the back-ends that reach the decoder over their
// own I2C transport. The register of a control (TVP_BRIGHTNESS .. TVP_SATURATION), -1 for another command.
int Saa711xPictureRegister(int control);
// The byte a picture value (0..255) writes to that register: brightness as it is, contrast and saturation
// halved (the decoder takes 0..127), hue moved by 128 (the decoder's hue is signed).
int Saa711xPictureByte(int reg, int value);
// The picture value a register byte reads back as: a contrast or saturation byte with bit 7 set (beyond the
// decoder's range) reads as 128.
int Saa711xPictureValue(int reg, int byte);
