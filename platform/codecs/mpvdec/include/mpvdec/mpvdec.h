// An MPEG-1 and MPEG-2 (main profile, main level) video decoder for elementary streams.
//
// Bytes go in with Feed in pieces of any size; every picture leaves in display order through the sink, as
// 4:2:0 planes that stay valid only during the call. Damage costs the pictures it touches, never those
// decoded before it: a unit that cannot be read is left at the next start code and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mpvdec
{

enum PictureType { kPictureI = 1, kPictureP = 2, kPictureB = 3, kPictureD = 4 };

struct Picture {
    int width; // displayed size from the sequence header
    int height;
    const uint8_t* planes[3]; // Y, Cb, Cr; chroma is half the luma size both ways (rounded up)
    int strides[3];
    uint32_t displayIndex; // 0 for the first picture that leaves the decoder, then one more per picture
    int temporalReference; // the picture's number within its group of pictures
    int pictureType;       // PictureType of the frame (of its first field for a field pair)
    bool mpeg2;
    bool fieldPictures; // coded as two field pictures
    bool progressiveFrame;
    bool topFieldFirst;
    bool repeatFirstField;
    // Display time from the picture order: the start of this picture and how long it shows (100 ns units),
    // counted from the first picture, with repeat_first_field honoured.
    int64_t startTime100ns;
    int64_t duration100ns;
    uint32_t frameRateNum; // from the sequence header (and extension)
    uint32_t frameRateDen;
    int aspectRatioCode;
    bool damaged; // some macroblocks or a field could not be decoded and were filled from a reference
};

// Called on the thread that feeds the decoder; it must not call back into the decoder.
class PictureSink
{
  public:
    virtual ~PictureSink() {}
    virtual void OnPicture(const Picture& picture) = 0;
};

struct Counters {
    uint64_t bytesFed;         // every byte given to Feed
    uint64_t bytesConsumed;    // bytes the decoder has finished with (decoded or skipped)
    uint32_t picturesDecoded;  // frames whose decoding finished (also those with concealed damage)
    uint32_t picturesOutput;   // pictures handed to the sink
    uint32_t picturesSkipped;  // pictures not decoded: no reference yet, D pictures, refused sequence
    uint32_t errors;           // damaged or unreadable units, each counted once
    uint32_t sequencesRefused; // sequence headers over the size limit or outside 4:2:0
};

struct Limits {
    int maxWidth = 720;
    int maxHeight = 576;
    size_t maxUnitBytes = 1 << 20; // a longer run of bytes without a start code is damage
};

class Decoder
{
  public:
    explicit Decoder(PictureSink* sink, const Limits& limits = Limits());
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    void Feed(const void* data, size_t size);
    // End of stream: decodes what is still buffered and lets the last reference picture out.
    void Flush();
    // Forgets everything buffered and every reference; the counters stay.
    void Reset();

    const Counters& GetCounters() const;
    // Bytes fed but not yet consumed (the unit still waiting for the start code that ends it).
    size_t BufferedBytes() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Which kernels (inverse DCT, motion compensation) the decoder runs: chosen once from the processor.
enum class KernelPath { kPlain, kSse2 };
KernelPath ActiveKernelPath();
// For tests and comparisons only: switches every decoder of the process. kSse2 without SSE2 gives kPlain.
void ForceKernelPath(KernelPath path);

} // namespace mpvdec
