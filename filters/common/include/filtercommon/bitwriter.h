// Writes bit fields MSB first into a buffer the caller has zero-filled, as MPEG system headers are laid out.
// Bits are ORed in, so a field written over zeros needs no masking of its neighbours.
#pragma once

#include <windows.h>

class BitWriter
{
  public:
    explicit BitWriter(BYTE* buffer) : buffer_(buffer) {}

    // The low n bits (n from 0 to 8; any other n writes nothing) at the current position, continuing into the
    // next byte when they do not fit into the current one.
    void PutBits8(unsigned value, int n);
    // The low n bits (n from 0 to 32; any other n writes nothing): first the n mod 8 high bits, then whole
    // bytes.
    void PutBits32(DWORD value, int n);

    // Bytes begun so far (a partly used byte counts).
    int Bytes() const { return byteIndex_ + (bitsUsed_ ? 1 : 0); }
    int ByteIndex() const { return byteIndex_; }
    int BitsUsed() const { return bitsUsed_; }

  private:
    BYTE* buffer_;
    int byteIndex_ = 0;
    int bitsUsed_ = 0;
};
