// Written MPEG data reaching the playback port's ring: the video type of the first header's bytes, then a run
// of write requests (one or more headers each, with their sizes) and taken blocks, as the user-mode client
// and the chip's interrupts drive them. The input is the list of steps: a step byte (bits 0-1: 0 take a
// block, else a request of that many headers), then per header a 24-bit size; the headers' data is the input
// cycled. Every byte a block carries must be the next byte written, and a request is copied whole or not at
// all.
#include "fuzz.h"

#include "ports/debiring.h"

#include <stdlib.h>
#include <string.h>

namespace
{

const unsigned long kMaxCaseBytes = 4 * 1024 * 1024; // written per case, so a case stays within milliseconds

FuzzBytes Steps(const std::vector<unsigned long>& sizes, const FuzzBytes& head)
{
    FuzzBytes out = head;
    out.insert(out.begin(), (uint8_t)head.size());
    for (unsigned long size : sizes) {
        if (!size) {
            out.push_back(0);
            continue;
        }
        out.push_back(1);
        out.push_back((uint8_t)size);
        out.push_back((uint8_t)(size >> 8));
        out.push_back((uint8_t)(size >> 16));
    }
    return out;
}

void Seeds(std::vector<FuzzBytes>* out)
{
    const FuzzBytes mpeg2 = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0x13,
                             0x88, 0x21, 0x00, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x82};
    out->push_back(Steps({30720, 20000, 0, 0, 40000, 0, 0, 0}, mpeg2));
    out->push_back(Steps({900000, 0, 0, 60000, 0, 100000, 0, 0, 0, 0}, mpeg2));
    out->push_back(Steps({10000, 0, 50000, 0, 0}, FuzzBytes(16, 0x47)));
}

const FuzzToken kTokens[] = {FUZZ_TOKEN("\x00\x00\x01\xB3"),
                             FUZZ_TOKEN("\x00\x00\x01\xB5"),
                             FUZZ_TOKEN("\x00\x78\x0F"),
                             FUZZ_TOKEN("\x00\x00\x0F"),
                             {nullptr, 0}};

void Run(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    // The first header's bytes: as long as the first byte says, ending at the input's end at most.
    size_t head = data[0] < size - 1 ? data[0] : size - 1;
    unsigned long type = GetMpegVideoType(data + 1, (unsigned long)head);
    FUZZ_CHECK(type <= 2, "video type %lu", type);

    unsigned char* ring = (unsigned char*)malloc(DEBI_RING_BYTES);
    unsigned char* block = (unsigned char*)malloc(DEBI_BLOCK_BYTES);
    if (!ring || !block) {
        free(ring);
        free(block);
        return;
    }
    CDebiPlayback playback;
    playback.Acquire(ring);
    long long table[DEBI_TIME_TABLE] = {};
    unsigned long index = 0;
    // Every byte written, by its position in the stream: the byte at stream position n is data[n % size].
    unsigned long long written = 0, read = 0, total = 0;
    size_t at = 1 + head;
    std::vector<unsigned char> buffers[3];
    while (at < size && total < kMaxCaseBytes) {
        unsigned headers = data[at++] & 3;
        if (!headers) {
            unsigned long n = playback.NextBlock(block);
            FUZZ_CHECK(n <= DEBI_BLOCK_BYTES && n <= written - read, "a block of %lu bytes", n);
            for (unsigned long i = 0; i < n; ++i) {
                if (block[i] != data[(read + i) % size]) {
                    FuzzFail("byte %llu of the stream read back wrong", read + i);
                    break;
                }
            }
            read += n;
            continue;
        }
        tDebiPiece pieces[3];
        unsigned long long sum = 0;
        for (unsigned h = 0; h < headers; ++h) {
            unsigned long used = 0;
            for (int b = 0; b < 3 && at < size; ++b)
                used |= (unsigned long)data[at++] << (8 * b);
            used %= 400000;
            buffers[h].resize(used);
            for (unsigned long i = 0; i < used; ++i)
                buffers[h][i] = data[(written + sum + i) % size];
            pieces[h] = {buffers[h].data(), used, (int)(used & 1), (long long)used};
            sum += used;
        }
        DEBI_FIT fit = playback.Fits(pieces, headers);
        unsigned long before = playback.Ring().Fill();
        unsigned long copied = playback.Copy(pieces, headers, table, &index);
        if (fit == DEBI_FITS) {
            FUZZ_CHECK(copied == sum && sum <= DEBI_RING_BYTES - before, "a copy of %lu of %llu bytes",
                       copied, sum);
            written += sum;
            total += sum;
        } else {
            FUZZ_CHECK(copied == 0 && playback.Ring().Fill() == before,
                       "a request that did not fit was copied");
        }
        FUZZ_CHECK(playback.Ring().Fill() == written - read, "fill %lu, %llu unread", playback.Ring().Fill(),
                   written - read);
    }
    free(ring);
    free(block);
}

const FuzzReader kReader = {
    "debiring", "MPEG data written to the hardware-playback port's ring (driver/encdriver/ports)",
    Seeds,      kTokens,
    4096,       nullptr,
    Run,        false,
};

} // namespace

FUZZ_READER(kReader);
