/*
 * Presents the key codes of a simulated board's remote receiver as levels on GPIO lines, in a
 * layout read from an ini section. Load sets the layout, Take moves one code from the board into
 * held_, Levels shows it, and OutputsWritten drops it so that Take can fetch the next.
 */
#include "remotelines.h"

#include <stdlib.h>

namespace
{

// A line outside 0 to 23 gives an empty mask, which makes SetLine leave the levels unchanged.
DWORD Bit(int line)
{
    return line >= 0 && line < 24 ? 1u << line : 0;
}

DWORD SetLine(DWORD levels, int line, bool on)
{
    return on ? levels | Bit(line) : levels & ~Bit(line);
}

} // namespace

std::vector<int> IniNumbers(const char* path, const char* section, const char* key)
{
    char text[128] = "";
    GetPrivateProfileStringA(section, key, "", text, sizeof(text), path);
    std::vector<int> out;
    for (char* p = text; *p;) {
        char* end = nullptr;
        // Base 0 accepts both 16 and 0x10.
        const long v = strtol(p, &end, 0);
        if (end == p)
            break;
        out.push_back((int)v);
        p = end;
        while (*p == ',' || *p == ' ')
            p++;
    }
    return out;
}

void GpioRemoteLines::Load(const char* path, const char* section)
{
    const std::vector<int> strobe = IniNumbers(path, section, "Strobe"),
                           field = IniNumbers(path, section, "Field"),
                           reset = IniNumbers(path, section, "Reset");
    if (strobe.size() == 2) {
        strobe_ = strobe[0];
        strobeLevel_ = strobe[1] ? 1 : 0;
    }
    if (field.size() == 2) {
        fieldFirst_ = field[0];
        fieldLast_ = field[1];
    }
    bits_ = IniNumbers(path, section, "Bits");
    if (!reset.empty())
        reset_ = reset[0];
}

bool GpioRemoteLines::Take(CardBoard* board)
{
    // A code still held is not overwritten, and without a layout none is taken from the board.
    if (held_ >= 0 || (fieldFirst_ < 0 && bits_.empty()))
        return false;
    const BYTE code = board->RemoteCode(true);
    if (code == 0xFF)
        return false;
    held_ = code;
    return true;
}

DWORD GpioRemoteLines::Levels(DWORD inputs) const
{
    DWORD levels = inputs;
    if (strobe_ >= 0)
        levels = SetLine(levels, strobe_, held_ >= 0 ? strobeLevel_ != 0 : strobeLevel_ == 0);
    const DWORD code = held_ >= 0 ? (DWORD)held_ : 0;
    if (fieldFirst_ >= 0) {
        for (int line = fieldFirst_; line <= fieldLast_; line++)
            levels = SetLine(levels, line, (code >> (line - fieldFirst_)) & 1);
    }
    for (size_t i = 0; i < bits_.size(); i++)
        levels = SetLine(levels, bits_[i], (code >> i) & 1);
    return levels & 0xFFFFFF;
}

void GpioRemoteLines::OutputsWritten(DWORD before, DWORD after)
{
    // Either edge of the reset line counts.
    if (reset_ >= 0 && ((before ^ after) & Bit(reset_)))
        held_ = -1;
}
