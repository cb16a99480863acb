/*
 * Builds an MPEG sequence header bit by bit in a byte buffer and writes it as text, one 16-bit hex
 * word per line. EncHdrBuild sends the fields through HdrPutBits in stream order and pads with the
 * align helpers. EncHdrWrite fills the shared encHdrBuf, whose two lengths EncParWrite later puts
 * in the parameter block, so the header has to be written first. EncWordFileWrite puts an array of
 * words into the same text form.
 */
#include "encparam/encwords.h"

#include "encfloat.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

ENCHDRBUF encHdrBuf = {};

// Bits go in highest first, and bits of value above the lowest n are ignored, so a caller can pass
// a whole size here and send its upper part later. Once the buffer is full, completed bytes are
// dropped and byteCount stays at the limit.
void HdrPutBits(ENCHDRBUF* b, uint32_t value, int n)
{
    if (n > 32)
        n = 32;
    for (int i = n - 1; i >= 0; i--) {
        b->partial = (uint8_t)((b->partial << 1) | ((value >> i) & 1));
        if (++b->bitCount == 8) {
            if (b->byteCount < ENC_HDR_BUFFER_BYTES)
                b->bytes[b->byteCount++] = b->partial;
            b->bitCount = 0;
            b->partial = 0;
        }
    }
}

void HdrAlignByte(ENCHDRBUF* b)
{
    if (b->bitCount)
        HdrPutBits(b, 0, 8 - b->bitCount);
}

void HdrAlign64(ENCHDRBUF* b)
{
    const int t = (8 * b->byteCount + b->bitCount) % 64;
    if (t != 0 && (64 - t) % 8 != 0)
        HdrAlignByte(b);
    // The capacity test ends the loop on a full buffer, where byteCount no longer grows.
    while (b->byteCount % 8 != 0 && b->byteCount < ENC_HDR_BUFFER_BYTES)
        HdrPutBits(b, 0, 8);
}

int EncHdrBuild(const ENCPARAMSET* s, ENCHDRBUF* b)
{
    memset(b, 0, sizeof(*b));

    // MPEG-1 has no frame rate extension: its reduced rates take the codes 9 to 14.
    uint32_t frameRateCode = (uint32_t)s->frame_rate_code;
    if (s->mpeg1 && s->frame_rate_extension_d != 0)
        frameRateCode = 2u * (uint32_t)s->frame_rate_extension_d + (s->video_format == 2 ? 7u : 8u);

    // Bit rate in units of 400 bit/s, rounded up.
    const double units = ceil(EncDbl(s->bit_rate * 0.0025));
    // At 3998784 bit/s the quotient is 9996.96, so r is 9997. Its low 18 bits go in the sequence
    // header and the next 12 in the extension.
    const uint32_t r = (units > 0.0 && units < 4294967295.0) ? (uint32_t)units : 0;

    HdrPutBits(b, 0x000001B3, 32);
    HdrPutBits(b, (uint32_t)s->horizontal_size, 12);
    HdrPutBits(b, (uint32_t)s->vertical_size, 12);
    HdrPutBits(b, (uint32_t)s->aspect_ratio_information, 4);
    HdrPutBits(b, frameRateCode, 4);
    HdrPutBits(b, r, 18);
    HdrPutBits(b, 1, 1);
    HdrPutBits(b, (uint32_t)s->vbv_buffer_size, 10);
    HdrPutBits(b, (uint32_t)s->constrained_parameters_flag, 1);
    HdrPutBits(b, 0, 1); // quantiser matrices travel in the parameter-word file
    HdrPutBits(b, 0, 1);

    if (s->mpeg1) {
        // Brings the 12-byte header to 16 bytes, because EncParBuild stores the length divided by
        // 8.
        HdrPutBits(b, 0, 32);
    } else {
        HdrPutBits(b, 0x000001B5, 32); // sequence extension
        HdrPutBits(b, 1, 4);
        HdrPutBits(b, ((uint32_t)s->profile << 4) | (uint32_t)s->level, 8);
        HdrPutBits(b, (uint32_t)s->progressive_sequence, 1);
        HdrPutBits(b, (uint32_t)s->chroma_format, 2);
        HdrPutBits(b, (uint32_t)s->horizontal_size >> 12, 2);
        HdrPutBits(b, (uint32_t)s->vertical_size >> 12, 2);
        HdrPutBits(b, r >> 18, 12);
        HdrPutBits(b, 1, 1);
        HdrPutBits(b, (uint32_t)s->vbv_buffer_size >> 10, 8);
        HdrPutBits(b, 0, 1); // low delay
        HdrPutBits(b, 0, 2); // frame rate extension n
        HdrPutBits(b, (uint32_t)s->frame_rate_extension_d, 5);

        HdrPutBits(b, 0x000001B5, 32); // sequence display extension
        HdrPutBits(b, 2, 4);
        HdrPutBits(b, (uint32_t)s->video_format, 3);
        HdrPutBits(b, 1, 1);
        HdrPutBits(b, (uint32_t)s->color_primaries, 8);
        HdrPutBits(b, (uint32_t)s->transfer_characteristics, 8);
        HdrPutBits(b, (uint32_t)s->matrix_coefficients, 8);
        HdrPutBits(b, (uint32_t)s->display_horizontal_size, 14);
        HdrPutBits(b, 1, 1);
        HdrPutBits(b, (uint32_t)s->display_vertical_size, 14);
        // The three parts take 96 + 80 + 93 = 269 bits, which become 40 bytes.
        HdrAlign64(b);
    }

    b->headerLength = b->byteCount;
    HdrAlign64(b);
    b->userDataLength = b->byteCount - b->headerLength;
    return b->byteCount;
}

int EncWordFileWrite(const char* path, const uint16_t* words, int count)
{
    if (!path || !*path)
        return 0;
    FILE* f = fopen(path, "wt");
    if (!f)
        return 0;
    int ok = 1;
    for (int i = 0; i < count; i++) {
        if (fprintf(f, "%04hx\n", (unsigned short)words[i]) < 0)
            ok = 0;
    }
    // Closing flushes the last buffered lines, so a write error may show up only here.
    if (fclose(f) != 0)
        ok = 0;
    return ok;
}

void EncHdrWrite(const char* path)
{
    // A file that cannot be replaced is left as it is, and so are the lengths recorded with it.
    FILE* f = (path && *path) ? fopen(path, "wt") : nullptr;
    if (!f)
        return;
    EncHdrBuild(&encParamSet, &encHdrBuf);
    // Padding to eight bytes leaves no odd byte over. The first byte of a pair is the high half:
    // 01 B3 becomes 01b3.
    const int count = encHdrBuf.byteCount / 2;
    for (int k = 0; k < count; k++)
        fprintf(f, "%04hx\n", (unsigned short)((encHdrBuf.bytes[2 * k] << 8) | encHdrBuf.bytes[2 * k + 1]));
    fclose(f);
}
