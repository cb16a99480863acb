// The capture driver's format classes on the card's streams (analog video, capture with MPEG-2 video and
// pictures, PCM audio, preview pictures): the data ranges and formats that programs hand the driver through the
// stream class, taken by the data intersection and by a stream's open. The format test driver carries them; the
// kernel host runs it in this process, with its verifier on.
//
// The input is u8 stream, u8 request (even: intersection, odd: open), u16 answer buffer size, then the range or
// format. Its FormatSize is set to the bytes that follow, as the stream class guarantees a driver that many.
#include "fuzz.h"

#include "kshostkit.h"

#include <ks.h>
#include <string.h>

namespace
{

KsClassDevice* g_class;
const unsigned long kStreams = 4;
const size_t kLargest = 4096;

// Starts the format test driver once per process (the seeds need it before the set-up).
bool Start()
{
    if (!g_class)
        g_class = FuzzKsStartDriver("ksformatdrv", "Software\\QuarLon Fuzz\\ksformatdrv");
    return g_class != nullptr;
}

void Put(std::vector<FuzzBytes>* out, unsigned long stream, int request, const uint8_t* body, size_t size)
{
    FuzzBytes b = {(uint8_t)stream, (uint8_t)request, (uint8_t)(kLargest & 0xFF), (uint8_t)(kLargest >> 8)};
    b.insert(b.end(), body, body + size);
    out->push_back(b);
}

// The driver's own ranges sent back to it, and the formats its intersection makes of them.
void Seeds(std::vector<FuzzBytes>* out)
{
    if (!Start())
        return;
    std::vector<uint8_t> range(kLargest), answer(kLargest);
    for (unsigned long stream = 0; stream < kStreams; stream++) {
        for (unsigned long index = 0;; index++) {
            const unsigned long size = g_ks.streamFormat(g_class, stream, index, range.data(), (ULONG)range.size());
            if (size == 0 || size > range.size())
                break;
            Put(out, stream, 0, range.data(), size);
            unsigned long returned = 0;
            if (g_ks.intersect(g_class, stream, range.data(), answer.data(), (ULONG)answer.size(), &returned) == 0 &&
                returned >= sizeof(KSDATAFORMAT) && returned <= answer.size())
                Put(out, stream, 1, answer.data(), returned);
        }
    }
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("\x28\x00\x00\x00"), // biSize
    FUZZ_TOKEN("\xD0\x02\x00\x00"), // 720
    FUZZ_TOKEN("\xE0\x01\x00\x00"), // 480
    FUZZ_TOKEN("\x20\xFE\xFF\xFF"), // -480: top-down
    FUZZ_TOKEN("\x15\x16\x05\x00"), // 333,333: an NTSC frame
    FUZZ_TOKEN("\x4D\x50\x47\x32"), // MPG2
    FUZZ_TOKEN("\x59\x55\x59\x32"), // YUY2
    {nullptr, 0},
};

bool SetUp()
{
    return Start();
}

void Run(const uint8_t* data, size_t size)
{
    if (!g_class)
        return FuzzFail("the driver is not running");
    if (size < 4 + sizeof(KSDATARANGE))
        return;
    const unsigned long stream = data[0] % kStreams;
    const bool open = data[1] & 1;
    const size_t answerSize = (data[2] | data[3] << 8) % (kLargest + 1);
    std::vector<uint8_t> body(data + 4, data + size);
    ((KSDATARANGE*)body.data())->FormatSize = (ULONG)body.size();
    const uint8_t* request = FuzzPiece(body.data(), body.size());
    std::vector<uint8_t> zero(answerSize, 0);
    uint8_t* answer = answerSize ? (uint8_t*)FuzzPiece(zero.data(), answerSize) : nullptr;
    // Twice: an open keeps a copy of its format as the stream's current one until the next, so only blocks
    // that every request leaves are a leak.
    long grew = 0;
    for (int pass = 0; pass < 2; pass++) {
        const long before = FuzzKsDriverBlocks();
        if (open) {
            KsClassStream* opened = nullptr;
            if (g_ks.openStream(g_class, stream, request, 0, &opened) == 0 && opened)
                g_ks.closeStream(opened);
        } else {
            unsigned long returned = 0;
            const long status = g_ks.intersect(g_class, stream, request, answer, (ULONG)answerSize, &returned);
            FUZZ_CHECK(status != 0 || returned <= answerSize, "the intersection wrote %lu bytes into %u", returned,
                       (unsigned)answerSize);
        }
        grew = FuzzKsDriverBlocks() - before;
    }
    FUZZ_CHECK(grew <= 0, "the driver holds %ld pool blocks more after each request", grew);
}

const FuzzReader kReader = {
    "ksformats", "data ranges and formats handed to the capture driver's format classes (driver/encdriver/ks)",
    Seeds, kTokens, 2 * kLargest, SetUp, Run, false,
};

} // namespace

FUZZ_READER(kReader);
