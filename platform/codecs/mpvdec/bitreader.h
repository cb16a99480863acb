// MSB-first bit reader over one start-code unit. The buffer behind it carries kBitReaderPadding zero bytes
// past its end, so a look-ahead never leaves the allocation; reading beyond the unit sets the overrun mark
// and yields zeros.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpvdec
{

constexpr size_t kBitReaderPadding = 16;

class BitReader
{
  public:
    void Init(const uint8_t* data, size_t bytes)
    {
        data_ = data;
        pos_ = 0;
        sizeBits_ = bytes * 8;
    }
    // Up to 24 bits, left in the low bits of the result.
    uint32_t Peek(int n) const
    {
        const uint8_t* p = data_ + (pos_ >> 3);
        uint32_t w = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        return (w << (pos_ & 7)) >> (32 - n);
    }
    void Skip(int n)
    {
        pos_ += n;
        // Past the end the reader stays within the padding: every later read gives zeros.
        if (pos_ > sizeBits_ + 64)
            pos_ = sizeBits_ + 64;
    }
    uint32_t Get(int n)
    {
        if (n == 0)
            return 0;
        uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    uint32_t GetBit() { return Get(1); }
    bool Overrun() const { return pos_ > sizeBits_; }
    // Whether only zero bits (stuffing before the next start code) remain.
    bool OnlyZerosLeft() const
    {
        if (pos_ >= sizeBits_)
            return true;
        size_t left = sizeBits_ - pos_;
        if (left > 24)
            return false;
        return Peek(int(left)) == 0;
    }
    size_t Position() const { return pos_; }
    size_t SizeBits() const { return sizeBits_; }

  private:
    const uint8_t* data_ = nullptr;
    size_t pos_ = 0;
    size_t sizeBits_ = 0;
};

} // namespace mpvdec
