// MSB-first bit writing and reading over a frame, and the frame's CRC-16.
#pragma once

#include <cstdint>

namespace mpaudio {
namespace detail {

// Writes MSB first through a 64-bit accumulator into a buffer sized for the frame; the frame layout is
// computed before anything is written, so the writer never runs past the end. Flush() writes the last
// partial byte.
class BitWriter {
public:
    explicit BitWriter(uint8_t* buf) : buf_(buf) {}
    void Put(uint32_t value, int bits)  // bits: 1..24
    {
        acc_ = (acc_ << bits) | (value & ((1u << bits) - 1u));
        pending_ += bits;
        while (pending_ >= 8) {
            pending_ -= 8;
            buf_[bytes_++] = (uint8_t)(acc_ >> pending_);
        }
    }
    void Flush()
    {
        if (pending_ > 0)
            buf_[bytes_++] = (uint8_t)(acc_ << (8 - pending_));
        pending_ = 0;
    }
    uint32_t BitPos() const { return bytes_ * 8u + (uint32_t)pending_; }

private:
    uint8_t* buf_;
    uint64_t acc_ = 0;
    int pending_ = 0;
    uint32_t bytes_ = 0;
};

// Reads within a frame's bytes; a read past the end gives zeros and marks the reader overrun, so a damaged
// frame can never make it touch memory outside the frame.
class BitReader {
public:
    BitReader(const uint8_t* buf, uint32_t bytes) : buf_(buf), limit_(bytes * 8u) {}
    uint32_t Get(int bits)
    {
        if (pos_ + (uint32_t)bits > limit_) {
            overrun_ = true;
            pos_ = limit_;
            return 0;
        }
        uint32_t v = 0;
        while (bits > 0) {
            const int avail = 8 - (int)(pos_ & 7);
            const int n = bits < avail ? bits : avail;
            const uint32_t byte = buf_[pos_ >> 3];
            v = (v << n) | ((byte >> (avail - n)) & ((1u << n) - 1));
            pos_ += (uint32_t)n;
            bits -= n;
        }
        return v;
    }
    uint32_t BitPos() const { return pos_; }
    bool Overrun() const { return overrun_; }

private:
    const uint8_t* buf_;
    uint32_t limit_;
    uint32_t pos_ = 0;
    bool overrun_ = false;
};

// CRC-16 of the frame check (generator x^16 + x^15 + x^2 + 1, start value 0xFFFF) over bits
// [startBit, startBit + bitCount) of buf, continuing from crc.
inline uint16_t Crc16Bits(const uint8_t* buf, uint32_t startBit, uint32_t bitCount, uint16_t crc)
{
    for (uint32_t i = startBit; i < startBit + bitCount; i++) {
        const uint32_t bit = (buf[i >> 3] >> (7 - (i & 7))) & 1u;
        const uint32_t top = (crc >> 15) & 1u;
        crc = (uint16_t)(crc << 1);
        if (top ^ bit)
            crc ^= 0x8005;
    }
    return crc;
}

// The frame's CRC: the header's last 16 bits, then the side information after the check word.
inline uint16_t FrameCrc(const uint8_t* frame, uint32_t sideInfoBits)
{
    uint16_t crc = Crc16Bits(frame, 16, 16, 0xFFFF);
    return Crc16Bits(frame, 48, sideInfoBits, crc);
}

} // namespace detail
} // namespace mpaudio
