// MPEG-1 audio (ISO/IEC 11172-3) Layer II encoder and Layer I/II decoder, with no DirectShow in it: the
// Mase32.dll stand-in wraps the encoder, the MPEG audio decoder stand-in wraps the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mpaudio {

namespace detail {
struct EncoderState;
struct DecoderState;
} // namespace detail

// Channel modes as the frame header codes them.
enum class ChannelMode { Stereo = 0, JointStereo = 1, DualChannel = 2, Mono = 3 };

// The largest frame: Layer II at 384 kbit/s and 32 kHz with its padding byte.
constexpr int kMaxFrameBytes = 1729;
// Samples per channel of a Layer II frame (Layer I frames hold 384).
constexpr int kMaxSamplesPerFrame = 1152;

struct EncoderSettings {
    int sampleRateHz = 48000;  // 32000, 44100 or 48000
    int bitRateKbps = 224;     // a bit rate of the layer's table
    ChannelMode mode = ChannelMode::Stereo;
    int inputChannels = 2;     // interleaved channels of the PCM given to EncodeFrame: 1 or 2
    bool crc = false;          // protect every frame with its CRC-16
    int layer = 2;             // 2; 1 writes Layer I frames of 384 samples (test streams for decoders)
};

enum class EncoderError { None, Layer, SampleRate, BitRate, Channels };

// Text for an error, for messages of the programs that use the codec.
const char* EncoderErrorText(EncoderError error);

class Encoder {
public:
    Encoder();
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Checks the settings and starts a new stream (filter memory cleared). Stereo modes take the Layer II bit
    // rates from 64 kbit/s up, mono those up to 192 kbit/s; Layer I takes every rate of its table.
    EncoderError Init(const EncoderSettings& settings);
    bool Ready() const;
    // 1152 for Layer II, 384 for Layer I.
    int SamplesPerFrame() const;
    // Encodes one frame of PCM: SamplesPerFrame() samples per channel, interleaved inputChannels to a sample
    // (stereo input to a mono stream is mixed down). Returns the frame's length in bytes; 0 when the encoder
    // is not initialised or the frame does not fit into outCapacity bytes (nothing is consumed then).
    int EncodeFrame(const int16_t* pcm, uint8_t* out, int outCapacity);

private:
    std::unique_ptr<detail::EncoderState> s_;
};

// What one frame header says.
struct FrameInfo {
    int layer = 0;            // 1, 2 (or 3: recognised, never decoded)
    int sampleRateHz = 0;
    int bitRateKbps = 0;
    ChannelMode mode = ChannelMode::Stereo;
    int modeExtension = 0;
    int channels = 0;         // 1 for mono, else 2
    int samplesPerChannel = 0;
    int frameBytes = 0;
    bool crc = false;
    bool padding = false;
};

// Reads a 4-byte MPEG-1 audio frame header. False for anything else: no sync, MPEG-2, a reserved layer or
// rate, the free format or the forbidden bit-rate index.
bool ParseFrameHeader(const uint8_t* p, FrameInfo* info);

struct DecoderCounts {
    uint64_t framesDecoded = 0;
    uint64_t framesSkipped = 0;  // damaged, truncated or unsupported frames left out
    uint64_t bytesSkipped = 0;   // bytes that were not part of a decoded frame
};

class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Appends stream bytes, split anywhere.
    void Feed(const uint8_t* data, size_t size);
    // No more bytes will come: the last frame decodes without its successor, a cut-off tail counts as skipped.
    void EndOfStream();
    // Decodes the next frame whose bytes are all here into pcm (null: decoded and dropped):
    // info->samplesPerChannel samples per channel, interleaved info->channels to a sample, at most
    // kMaxSamplesPerFrame x 2 values. A frame is taken when the next frame's header follows it, or, right
    // after a decoded frame, when no frame of the stream starts inside it; so a frame cut short is not
    // decoded with the next one's bytes. A frame waits for the 4 bytes after it until the stream has ended.
    // Damaged frames (cut short, failed CRC, values no encoder writes) are skipped and counted. Returns false
    // when more bytes are needed.
    bool DecodeFrame(int16_t* pcm, FrameInfo* info);
    // Drops the buffered bytes and the filter memory (after a seek); the counts stay.
    void Reset();
    const DecoderCounts& Counts() const;

private:
    std::unique_ptr<detail::DecoderState> s_;
};

} // namespace mpaudio
