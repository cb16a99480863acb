// The splitter's demultiplexing loops over damaged program streams, as playback hands them the file: the first
// byte of an input says how it comes (pushed as packs or pulled as sectors, PES audio or not, the size of the
// output buffers, which loop runs), the rest is the stream. The loops must keep inside every unit and buffer,
// give every one back, stop when the units run out, and never deliver more bytes than came in.
#include "fuzz.h"

#include "roundtrip.h"

#include <algorithm>

using namespace demuxtest;

namespace
{

const int kOutputSizes[] = {3072, 3072, 1500, 2048, 64, 1, 188, 4096};

// Option byte: bit 0 pull, bit 1 PES audio, bits 2-4 output size, bits 5-6 the loop (0: as the stream's start
// chooses), bit 7 sectors of 2324 bytes instead of 2048 when pulled.
FuzzBytes Seed(BYTE options, const MuxedStream& m)
{
    FuzzBytes out(m.output.size() + 1);
    out[0] = options;
    std::copy(m.output.begin(), m.output.end(), out.begin() + 1);
    return out;
}

void Seeds(std::vector<FuzzBytes>* out)
{
    const MuxedStream dvd = MuxStreams(true, 720, 0xA4, 576, 2);
    const MuxedStream wide = MuxStreams(true, 480, 0xB0, 731, 2);
    const MuxedStream vcd = MuxStreams(false, 352, 0xB0, 731, 2);
    out->push_back(Seed(0x00, dvd));
    out->push_back(Seed(0x01, dvd));
    out->push_back(Seed(0x82 | 0x01, wide));
    out->push_back(Seed(0x00, vcd));
    out->push_back(Seed(0x81, vcd));
    out->push_back(Seed(0x60 | 0x10, dvd)); // the video-only loop over a full stream, 64-byte buffers
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("\x00\x00\x01\xBA"), FUZZ_TOKEN("\x00\x00\x01\xBB"), FUZZ_TOKEN("\x00\x00\x01\xB9"),
    FUZZ_TOKEN("\x00\x00\x01\xBE"), FUZZ_TOKEN("\x00\x00\x01\xE0"), FUZZ_TOKEN("\x00\x00\x01\xC0"),
    FUZZ_TOKEN("\x00\x00\x01\xBD"), FUZZ_TOKEN("\x00\x00\x01\xB3"), FUZZ_TOKEN("\x00\x00\x01\xB8"),
    FUZZ_TOKEN("\x44\x00\x04\x00\x04\x01"), FUZZ_TOKEN("\x21\x00\x01\x00\x01"), FUZZ_TOKEN("\x80\x80\x05"),
    FUZZ_TOKEN("\xFF\xFF"), {nullptr, 0},
};

void Run(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    const BYTE options = data[0];
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;

    HarnessOptions o;
    o.pull = (options & 0x01) != 0;
    o.pesAudio = (options & 0x02) != 0;
    o.outputSize = kOutputSizes[(options >> 2) & 7];
    const int loop = (options >> 5) & 3;
    const DemuxKind kind = loop ? (DemuxKind)loop : ChooseDemuxLoop(stream, (int)length);
    if (kind == DEMUX_KIND_NONE)
        return; // the splitter refuses such a stream at connection

    DemuxHarness h(o);
    if (o.pull) {
        h.AddCut(std::vector<BYTE>(stream, stream + length), (options & 0x80) ? 2324 : 2048);
    } else {
        // Pushed: a unit from each pack start to the next, as the source filter delivers packs.
        size_t at = 0;
        for (size_t i = 4; i + 4 <= length; i++) {
            if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xBA) {
                h.AddUnit(stream + at, i - at);
                at = i;
            }
        }
        if (at < length)
            h.AddUnit(stream + at, length - at);
    }
    const DWORD result = h.Run(kind);
    FUZZ_CHECK(result == DEMUX_STOPPED, "the loop ended with %lu instead of stopping when the units ran out",
               (unsigned long)result);
    FUZZ_CHECK(h.Faults() == 0, "%d deliveries of a buffer not handed out or past its end", h.Faults());
    FUZZ_CHECK(h.UnitsOut() == 0 && h.BuffersOut() == 0, "%d units and %d buffers not given back", h.UnitsOut(),
               h.BuffersOut());
    const size_t out = h.Stream(DEMUX_STREAM_VIDEO).size() + h.Stream(DEMUX_STREAM_AUDIO).size();
    FUZZ_CHECK(out <= length, "%u bytes delivered from %u bytes of input", (unsigned)out, (unsigned)length);
}

const FuzzReader kReader = {
    "demux", "the splitter's demultiplexing loops over damaged program streams (filters/pesdemux)", Seeds, kTokens,
    96 * 1024, nullptr, Run, false,
};

} // namespace

FUZZ_READER(kReader);
