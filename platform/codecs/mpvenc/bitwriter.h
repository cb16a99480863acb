// Most-significant-bit-first writer into a growing byte vector, as video elementary streams are read.
#pragma once

#include <stdint.h>

#include <vector>

class MpvBitWriter
{
  public:
    explicit MpvBitWriter(std::vector<uint8_t>* out) : out_(out) {}

    // Appends the low n bits of value (n 0 to 32).
    void Put(uint32_t value, int n)
    {
        if (n == 0)
            return;
        if (n > 24) {
            Put(value >> 16, n - 16);
            Put(value & 0xFFFF, 16);
            return;
        }
        value &= (1u << n) - 1u;
        acc_ = (acc_ << n) | value;
        bits_ += n;
        while (bits_ >= 8) {
            bits_ -= 8;
            out_->push_back((uint8_t)(acc_ >> bits_));
        }
    }
    void Put1(bool bit) { Put(bit ? 1u : 0u, 1); }

    // Zero bits up to the next byte boundary.
    void Align()
    {
        if (bits_ > 0)
            Put(0, 8 - bits_);
    }
    void StartCode(uint8_t code)
    {
        Align();
        out_->push_back(0);
        out_->push_back(0);
        out_->push_back(1);
        out_->push_back(code);
    }

    // Bits written so far, the partial byte included.
    uint64_t BitCount() const { return (uint64_t)out_->size() * 8 + (uint64_t)bits_; }

  private:
    std::vector<uint8_t>* out_;
    uint32_t acc_ = 0;
    int bits_ = 0;
};
