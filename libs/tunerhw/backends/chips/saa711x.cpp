/*
 * Converts between the library's settings and SAA711x register contents without touching the chip:
 * a caller asks for the register, converts the value with that register number and does the
 * transfer itself.
 */
#include "backends/chips/saa711x.h"

#include "tunerhw/tvparam.h"

namespace
{

enum { BRIGHTNESS = 10, CONTRAST = 11, SATURATION = 12, HUE = 13 };

} // namespace

int Saa711xChromaBits(int format)
{
    switch (format) {
    case 37:
    case 39:
        return 0x20;
    case 36:
    case 38:
        return 0x30;
    case 41:
        return 0x10;
    case 16:
    case 17:
    case 18:
        return 0x50;
    default:
        return 0;
    }
}

int Saa711xPictureRegister(int control)
{
    switch (control) {
    case TVP_BRIGHTNESS:
        return BRIGHTNESS;
    case TVP_CONTRAST:
        return CONTRAST;
    case TVP_SATURATION:
        return SATURATION;
    case TVP_HUE:
        return HUE;
    default:
        return -1;
    }
}

int Saa711xPictureByte(int reg, int value)
{
    value &= 0xFF;
    switch (reg) {
    case BRIGHTNESS:
        return value;
    case HUE:
        // The middle value 128 becomes 0, while 0 becomes 0x80 (-128) and 255 becomes 0x7F (+127).
        return (value + 128) & 0xFF;
    default: // contrast and saturation
        // Halving drops the lowest bit, so 255 is written as 127 and reads back as 254.
        return value >> 1;
    }
}

int Saa711xPictureValue(int reg, int byte)
{
    byte &= 0xFF;
    switch (reg) {
    case BRIGHTNESS:
        return byte;
    case HUE:
        return (int)(signed char)byte + 128;
    default:
        return (byte & 0x80) ? 128 : byte << 1;
    }
}
