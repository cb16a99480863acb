// Command-line driver of the MPEG audio codec, for the host-side checks and the benchmark:
//   mpaudio_tool encode IN.wav OUT.mp2 [--bitrate KBPS] [--mode stereo|joint|dual|mono] [--crc] [--layer 1|2]
//   mpaudio_tool decode IN.mp2 OUT.wav [--chunk BYTES]
//   mpaudio_tool bench IN.wav OUT.mp2 [--bitrate KBPS] [--runs N]
// encode takes the rate from the WAV and writes ceil(samples / frame) frames, the last one filled with
// silence. decode feeds the file in chunks (4096 bytes by default) and prints what it decoded and skipped.
// bench reads the WAV once, encodes it N times (default 3) timed inside the process and prints every run.
#include "mpaudio/mpaudio.h"

#include "wavfile.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ParseOptions fills this for all three commands alike, so an option that a command has no use
// for, such as --chunk with encode, is accepted and has no effect.
struct Options {
    std::string command, in, out;
    int bitRateKbps = 224;
    mpaudio::ChannelMode mode = mpaudio::ChannelMode::Stereo;
    bool crc = false;
    int layer = 2;
    size_t chunk = 4096;
    int runs = 3;
};

// Exit code 2 marks a wrong command line, apart from the 1 that the commands return when a run
// fails.
int Usage()
{
    std::fprintf(stderr, "usage: mpaudio_tool encode|decode|bench IN OUT [--bitrate KBPS] [--mode stereo|joint|"
                         "dual|mono] [--crc] [--layer 1|2] [--chunk BYTES] [--runs N]\n");
    return 2;
}

// The match is exact and case-sensitive; an unknown name leaves the mode as it was.
bool ParseMode(const char* s, mpaudio::ChannelMode* mode)
{
    static const struct {
        const char* name;
        mpaudio::ChannelMode mode;
    } kModes[] = {{"stereo", mpaudio::ChannelMode::Stereo},
                  {"joint", mpaudio::ChannelMode::JointStereo},
                  {"dual", mpaudio::ChannelMode::DualChannel},
                  {"mono", mpaudio::ChannelMode::Mono}};
    for (const auto& m : kModes)
        if (std::strcmp(s, m.name) == 0) {
            *mode = m.mode;
            return true;
        }
    return false;
}

// The first three arguments are taken by position and options may only follow them. The command
// name is not checked here but in main, and the bit rate and layer are left for the encoder's Init
// to judge. Chunk and run count are raised to at least 1: a chunk of 0 would keep Decode's loop
// from advancing, and 0 runs would leave Bench without a time to print.
bool ParseOptions(int argc, char** argv, Options* o)
{
    if (argc < 4)
        return false;
    o->command = argv[1];
    o->in = argv[2];
    o->out = argv[3];
    for (int i = 4; i < argc; i++) {
        const std::string a = argv[i];
        // An option at the very end without its value matches no branch and falls through to the
        // refusal, so argv is not read past its end.
        const bool hasValue = i + 1 < argc;
        if (a == "--crc")
            o->crc = true;
        else if (a == "--bitrate" && hasValue)
            o->bitRateKbps = std::atoi(argv[++i]);
        else if (a == "--layer" && hasValue)
            o->layer = std::atoi(argv[++i]);
        else if (a == "--chunk" && hasValue)
            o->chunk = (size_t)std::max(1, std::atoi(argv[++i]));
        else if (a == "--runs" && hasValue)
            o->runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--mode" && hasValue) {
            if (!ParseMode(argv[++i], &o->mode))
                return false;
        } else
            return false;
    }
    return true;
}

// Encodes the whole WAV into bytes; false with a message when the encoder refuses the settings.
bool EncodeAll(const Options& o, const WavData& wav, std::vector<uint8_t>* stream, int* frames)
{
    mpaudio::EncoderSettings s;
    s.sampleRateHz = wav.sampleRateHz;
    s.bitRateKbps = o.bitRateKbps;
    s.mode = o.mode;
    s.inputChannels = wav.channels;
    s.crc = o.crc;
    s.layer = o.layer;
    mpaudio::Encoder enc;
    // The rate and channel count come from the WAV, so a file at 22050 Hz is refused here whatever
    // the options say.
    const mpaudio::EncoderError e = enc.Init(s);
    if (e != mpaudio::EncoderError::None) {
        std::fprintf(stderr, "mpaudio_tool: %s\n", mpaudio::EncoderErrorText(e));
        return false;
    }
    // Counts single 16-bit values over all channels, as wav.samples does: 2304 for Layer II
    // stereo.
    const size_t perFrame = (size_t)enc.SamplesPerFrame() * (size_t)wav.channels;
    const size_t total = wav.samples.size();
    // Rounds up. With 5000 values and 2304 a frame this gives 3 frames, the last with 392 values
    // of sound and 1912 zeros. An empty WAV gives no frames and an empty stream.
    const size_t count = (total + perFrame - 1) / perFrame;
    // Sized for the largest possible frames, so every call below can be offered kMaxFrameBytes of
    // room; the surplus is cut off after the loop.
    stream->resize(count * mpaudio::kMaxFrameBytes);
    std::vector<int16_t> last(perFrame, 0);
    size_t used = 0;
    for (size_t f = 0; f < count; f++) {
        const int16_t* pcm = wav.samples.data() + f * perFrame;
        // True only for a last frame that is partly filled. Reading it straight from wav.samples
        // would run past the end, so it goes through the zeroed buffer, which is used once at most
        // and needs no clearing.
        if ((f + 1) * perFrame > total) {
            std::copy(wav.samples.begin() + (std::ptrdiff_t)(f * perFrame), wav.samples.end(), last.begin());
            pcm = last.data();
        }
        // Frames are packed by their returned length, which can change from one to the next with
        // padding.
        used += (size_t)enc.EncodeFrame(pcm, stream->data() + used, mpaudio::kMaxFrameBytes);
    }
    stream->resize(used);
    *frames = (int)count;
    return true;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first in the condition so that the file is closed even after a short write.
    // Its result counts too, since buffered data may only fail to reach the disk at this point.
    return std::fclose(f) == 0 && ok;
}

// The output file is opened only after the whole stream is encoded, so an unreadable WAV or
// refused settings leave an existing file untouched.
int Encode(const Options& o)
{
    WavData wav;
    std::string error;
    if (!ReadWav(o.in, &wav, &error)) {
        std::fprintf(stderr, "mpaudio_tool: %s\n", error.c_str());
        return 1;
    }
    std::vector<uint8_t> stream;
    int frames = 0;
    if (!EncodeAll(o, wav, &stream, &frames))
        return 1;
    if (!WriteBytes(o.out, stream)) {
        std::fprintf(stderr, "mpaudio_tool: cannot write %s\n", o.out.c_str());
        return 1;
    }
    std::printf("frames %d bytes %u\n", frames, (unsigned)stream.size());
    return 0;
}

// Input that holds no audio frames is not an error: the counts are printed, a WAV without samples
// is written and the result is 0. Only reading or writing a file can fail.
int Decode(const Options& o)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(o.in, &bytes)) {
        std::fprintf(stderr, "mpaudio_tool: cannot read %s\n", o.in.c_str());
        return 1;
    }
    mpaudio::Decoder dec;
    WavData wav;
    std::vector<int16_t> pcm(mpaudio::kMaxSamplesPerFrame * 2);
    mpaudio::FrameInfo info, first;
    // Takes out every frame the decoder can deliver from the bytes fed so far; false from
    // DecodeFrame ends the round. It has to run after each Feed and once more after EndOfStream.
    auto drain = [&]() {
        while (dec.DecodeFrame(pcm.data(), &info)) {
            // A channel count of 0 means that no frame has been decoded yet. The first one fixes
            // the format of the WAV and is kept for the summary line.
            if (wav.channels == 0) {
                first = info;
                wav.channels = info.channels;
                wav.sampleRateHz = info.sampleRateHz;
            }
            // A stream that changes its channel count mid-way keeps the first frame's count.
            for (int i = 0; i < info.samplesPerChannel; i++) {
                const int16_t* s = pcm.data() + (size_t)(i * info.channels);
                if (wav.channels == info.channels) {
                    wav.samples.insert(wav.samples.end(), s, s + info.channels);
                } else if (wav.channels == 2) {
                    wav.samples.push_back(s[0]);
                    wav.samples.push_back(s[0]);
                } else {
                    // The sum is formed as int, so two loud samples such as 30000 and 30000
                    // average to 30000 without overflowing 16 bits.
                    wav.samples.push_back((int16_t)((s[0] + s[1]) / 2));
                }
            }
        }
    };
    // The last piece is whatever is left: 10000 bytes in chunks of 4096 go in as 4096, 4096 and
    // 1808.
    for (size_t at = 0; at < bytes.size(); at += o.chunk) {
        dec.Feed(bytes.data() + at, std::min(o.chunk, bytes.size() - at));
        drain();
    }
    // Tells the decoder that nothing more follows, so that the last drain can settle what is still
    // buffered. The counts are read only after that.
    dec.EndOfStream();
    drain();
    const mpaudio::DecoderCounts& c = dec.Counts();
    std::printf("layer %d rate %d channels %d decoded %llu skipped %llu bytes-skipped %llu\n", first.layer,
                first.sampleRateHz, first.channels, (unsigned long long)c.framesDecoded,
                (unsigned long long)c.framesSkipped, (unsigned long long)c.bytesSkipped);
    // With no frame decoded the WAV header still needs a format, so a fixed one is filled in.
    if (wav.channels == 0) {
        wav.channels = 2;
        wav.sampleRateHz = 44100;
    }
    if (!WriteWav(o.out, wav)) {
        std::fprintf(stderr, "mpaudio_tool: cannot write %s\n", o.out.c_str());
        return 1;
    }
    return 0;
}

// Reading the WAV and writing the stream stay outside the timed part. Each run covers all of
// EncodeAll, including the setup of a fresh encoder, and the stream of the last run is the one
// written.
int Bench(const Options& o)
{
    WavData wav;
    std::string error;
    if (!ReadWav(o.in, &wav, &error)) {
        std::fprintf(stderr, "mpaudio_tool: %s\n", error.c_str());
        return 1;
    }
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    std::vector<double> seconds;
    // Shared by all runs: it keeps its capacity, so later runs need not grow it again.
    std::vector<uint8_t> stream;
    int frames = 0;
    for (int run = 0; run < o.runs; run++) {
        LARGE_INTEGER t0, t1;
        QueryPerformanceCounter(&t0);
        if (!EncodeAll(o, wav, &stream, &frames))
            return 1;
        QueryPerformanceCounter(&t1);
        // Ticks divided by ticks per second, in double to keep the fraction: 25000000 at 10000000
        // a second is 2.5 s.
        seconds.push_back((double)(t1.QuadPart - t0.QuadPart) / (double)freq.QuadPart);
        std::printf("run %d: %.3f s\n", run + 1, seconds.back());
    }
    if (!WriteBytes(o.out, stream)) {
        std::fprintf(stderr, "mpaudio_tool: cannot write %s\n", o.out.c_str());
        return 1;
    }
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    // The middle element is the median for an odd number of runs; for an even number it is the
    // upper of the two middle times, such as the third of four.
    std::printf("encode: median %.3f s, best %.3f s over %d runs; %d frames, %u bytes\n",
                sorted[sorted.size() / 2], sorted[0], o.runs, frames, (unsigned)stream.size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, &o))
        return Usage();
    if (o.command == "encode")
        return Encode(o);
    if (o.command == "decode")
        return Decode(o);
    if (o.command == "bench")
        return Bench(o);
    // Reached when the arguments parse but the command is none of the three.
    return Usage();
}
