/*
 * Packs bit fields MSB first: PutBits32 cuts a field into pieces of at most 8 bits, and PutBits8
 * ORs each in at the current position.
 */
#include "filtercommon/bitwriter.h"

void BitWriter::PutBits8(unsigned value, int n)
{
    if (n <= 0 || n > 8)
        return;
    value &= (1u << n) - 1;
    int room = 8 - bitsUsed_;
    if (n <= room) {
        buffer_[byteIndex_] |= (BYTE)(value << (room - n));
        bitsUsed_ += n;
    } else {
        // With 6 bits used and n = 5, room is 2 and rest 3: two bits end this byte, three start
        // the next.
        int rest = n - room;
        buffer_[byteIndex_] |= (BYTE)(value >> rest);
        buffer_[byteIndex_ + 1] |= (BYTE)((value << (8 - rest)) & 0xFF);
        byteIndex_++;
        bitsUsed_ = rest;
    }
    if (bitsUsed_ == 8) {
        byteIndex_++;
        bitsUsed_ = 0;
    }
}

void BitWriter::PutBits32(DWORD value, int n)
{
    if (n < 0 || n > 32)
        return;
    int whole = n / 8;
    if (n % 8)
        PutBits8((unsigned)(value >> (whole * 8)), n % 8);
    for (int i = whole - 1; i >= 0; i--)
        PutBits8((value >> (i * 8)) & 0xFF, 8);
}
