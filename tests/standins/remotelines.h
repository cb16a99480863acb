// A remote receiver on GPIO lines, for the stand-ins of capture chips whose boards wire their receiver to
// GPIO: the code a key gives is held on the lines (a strobe at its active level, the code on a field of lines
// or bit by bit on single lines) until the board's reset line changes or the test lets it go. Laid out by an
// INI section:
//   Strobe=17,0           the strobe line and its level while a code is held
//   Field=8,12            the code on lines 8..12, low bit first; or
//   Bits=13,19,14,21      the line of each code bit, bit 0 first
//   Reset=5               a write that changes this line lets the held code go
#pragma once

#include "card/board.h"

#include <windows.h>

#include <vector>

// The numbers of a key, separated by commas or blanks (decimal or 0x hexadecimal).
std::vector<int> IniNumbers(const char* path, const char* section, const char* key);

class GpioRemoteLines
{
  public:
    void Load(const char* path, const char* section);
    // A key waiting on the board comes onto the lines when none is held (only when the receiver sits on
    // lines); true when one came.
    bool Take(CardBoard* board);
    // The input levels with the receiver's lines over them.
    DWORD Levels(DWORD inputs) const;
    // The board wrote its output lines.
    void OutputsWritten(DWORD before, DWORD after);
    void Release() { held_ = -1; }

  private:
    int strobe_ = -1, strobeLevel_ = 0;
    int fieldFirst_ = -1, fieldLast_ = -1;
    std::vector<int> bits_;
    int reset_ = -1;
    int held_ = -1; // the code on the lines, -1 none
};
