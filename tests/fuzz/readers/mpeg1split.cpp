// The MPEG-1 splitter's reading of a file, as it meets one at connection and in playback: the probe of its
// first bytes (the loop it calls for, the first sequence header and audio frame header), then the loop the
// probe chose over the whole file, cut into units whose size follows from the input's length (sectors, bytes,
// odd sizes, the whole file at once). The loops must keep inside every unit and buffer, give every one back,
// stop when the units run out, and never deliver more bytes than came in; the probe's figures must fit the
// types built from them.
#include "fuzz.h"

#include "roundtrip.h"

#include <algorithm>

using namespace demuxtest;

namespace
{

const size_t kCuts[] = {2324, 2048, 1, 7, 188, 4096, 65536, 1 << 30};
const int kOutputSizes[] = {3072, 64, 1, 2048};

std::vector<BYTE> Packet1(BYTE id, const std::vector<BYTE>& header, const std::vector<BYTE>& payload)
{
    size_t length = header.size() + payload.size();
    std::vector<BYTE> b = {0x00, 0x00, 0x01, id, (BYTE)(length >> 8), (BYTE)length};
    return Cat({b, header, payload});
}

void Seeds(std::vector<FuzzBytes>* out)
{
    const MuxedStream vcd = MuxStreams(false, 352, 0xB0, 731, 2);
    for (const std::vector<BYTE>* s : {&vcd.output, &vcd.video, &vcd.audio}) {
        // Small enough for fast cases.
        const size_t n = std::min<size_t>(s->size(), 40000);
        out->push_back(FuzzBytes(s->begin(), s->begin() + n));
    }
    // Every packet header shape, packets across the sector size.
    const std::vector<BYTE> stream =
        Cat({PackHeader1(),
             Packet1(0xBB, {0x80, 0x00, 0x01, 0x04, 0xE1, 0xFF}, {}),
             Packet1(0xE0, Cat({{0xFF, 0xFF}, {0x60, 0x2E}, Stamp(3, 900), Stamp(1, 800)}),
                     Payload(3000, 0, 0xB3)),
             Packet1(0xC0, Stamp(2, 1800), Cat({{0xFF, 0xFD, 0xB0, 0x04}, Payload(727)})),
             Padding(33),
             PackHeader1(3000),
             Packet1(0xE0, {0x0F}, Payload(40, 0, 0xB8)),
             Packet1(0xBD, {0x0F}, Payload(90)),
             Packet1(0xC0, {0x40, 0x20, 0x0F}, Payload(1200)),
             {0x00, 0x00, 0x01, 0xB9}});
    out->push_back(FuzzBytes(stream.begin(), stream.end()));
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("\x00\x00\x01\xBA\x21"),
    FUZZ_TOKEN("\x00\x00\x01\xBB"),
    FUZZ_TOKEN("\x00\x00\x01\xB9"),
    FUZZ_TOKEN("\x00\x00\x01\xBE"),
    FUZZ_TOKEN("\x00\x00\x01\xE0"),
    FUZZ_TOKEN("\x00\x00\x01\xC0"),
    FUZZ_TOKEN("\x00\x00\x01\xB3"),
    FUZZ_TOKEN("\x00\x00\x01\xB8"),
    FUZZ_TOKEN("\xFF\xFD\xB0\x04"),
    FUZZ_TOKEN("\x21\x00\x01\x00\x01"),
    FUZZ_TOKEN("\x31\x00\x01\x00\x01"),
    FUZZ_TOKEN("\x0F"),
    FUZZ_TOKEN("\x60\x2E"),
    FUZZ_TOKEN("\xFF\xFF\xFF\xFF"),
    {nullptr, 0},
};

void Run(const uint8_t* data, size_t size)
{
    // The probe reads what the splitter reads at connection.
    Mpeg1StreamInfo info;
    if (!ProbeMpeg1Stream(data, (int)std::min<size_t>(size, 256 * 1024), &info))
        return; // refused at connection
    FUZZ_CHECK(info.kind == DEMUX_KIND_MPEG1_SYSTEM || info.kind == DEMUX_KIND_VIDEO ||
                   info.kind == DEMUX_KIND_AUDIO,
               "the probe took the input as kind %d", (int)info.kind);
    if (info.hasVideo) {
        FUZZ_CHECK(info.width > 0 && info.width < 4096 && info.height > 0 && info.height < 4096,
                   "a picture of %d x %d", info.width, info.height);
        FUZZ_CHECK(info.frameRateCode >= 1 && info.frameRateCode <= 8, "frame rate code %d",
                   info.frameRateCode);
        FUZZ_CHECK(info.sequenceHeaderLength == 12 || info.sequenceHeaderLength == 76 ||
                       info.sequenceHeaderLength == 140,
                   "a sequence header of %d bytes", info.sequenceHeaderLength);
    }
    if (info.hasAudio) {
        FUZZ_CHECK(info.audioLayer >= 1 && info.audioLayer <= 3 &&
                       (info.audioChannels == 1 || info.audioChannels == 2),
                   "audio layer %d, %d channels", info.audioLayer, info.audioChannels);
        FUZZ_CHECK(info.audioRate == 32000 || info.audioRate == 44100 || info.audioRate == 48000,
                   "audio at %d Hz", info.audioRate);
    }

    HarnessOptions o;
    o.pull = true;
    o.outputSize = kOutputSizes[(size / 8) % 4];
    // One-byte buffers only for small inputs too: every sample the harness keeps is a block of the runner's.
    if (o.outputSize < 64 && size > 4096)
        o.outputSize = 64;
    DemuxHarness h(o);
    // Units of a few bytes only for small inputs, so that a case stays within milliseconds.
    size_t cut = kCuts[size % 8];
    if (cut < 188 && size > 4096)
        cut = 2324;
    h.AddCut(std::vector<BYTE>(data, data + size), cut);
    const DWORD result = h.Run(info.kind);
    FUZZ_CHECK(result == DEMUX_STOPPED, "the loop ended with %lu instead of stopping when the units ran out",
               (unsigned long)result);
    FUZZ_CHECK(h.Faults() == 0, "%d deliveries of a buffer not handed out or past its end", h.Faults());
    FUZZ_CHECK(h.UnitsOut() == 0 && h.BuffersOut() == 0, "%d units and %d buffers not given back",
               h.UnitsOut(), h.BuffersOut());
    const size_t out = h.Stream(DEMUX_STREAM_VIDEO).size() + h.Stream(DEMUX_STREAM_AUDIO).size();
    FUZZ_CHECK(out <= size, "%u bytes delivered from %u bytes of input", (unsigned)out, (unsigned)size);
}

const FuzzReader kReader = {
    "mpeg1split", "the MPEG-1 splitter's probe and loops over damaged MPEG-1 files (filters/pesdemux)",
    Seeds,        kTokens,
    96 * 1024,    nullptr,
    Run,          false,
};

} // namespace

FUZZ_READER(kReader);
