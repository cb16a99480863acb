// A plain AVI file: one uncompressed 24-bit video stream with its index, as a capture window writes it.
#include "capwin.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

namespace
{

#pragma pack(push, 1)
// The packed records go into the file as raw bytes, so their field order and sizes are the file's
// layout.
struct AVI_MAIN_HEADER {
    uint32_t usecPerFrame, maxBytesPerSec, paddingGranularity, flags, totalFrames, initialFrames, streams,
        suggestedBufferSize, width, height, reserved[4];
};
struct AVI_STREAM_HEADER {
    char type[4], handler[4];
    uint32_t flags;
    uint16_t priority, language;
    uint32_t initialFrames, scale, rate, start, length, suggestedBufferSize, quality, sampleSize;
    int16_t frameLeft, frameTop, frameRight, frameBottom;
};
struct AVI_INDEX_ENTRY {
    char id[4];
    uint32_t flags, offset, size;
};
#pragma pack(pop)
static_assert(sizeof(AVI_MAIN_HEADER) == 56, "avih holds 56 bytes");
static_assert(sizeof(AVI_STREAM_HEADER) == 56, "strh holds 56 bytes");
static_assert(sizeof(AVI_INDEX_ENTRY) == 16, "an index entry holds 16 bytes");

const uint32_t AVIF_HASINDEX_FLAG = 0x10;
const uint32_t AVIIF_KEYFRAME_FLAG = 0x10;

// Builds the whole file in memory, because a chunk's size stands before its content and is known
// only at Close. Each Open needs its Close, inner chunks first.
class Writer
{
  public:
    void Bytes(const void* p, size_t n) { data_.insert(data_.end(), (const uint8_t*)p, (const uint8_t*)p + n); }
    void Tag(const char* t) { Bytes(t, 4); }
    void U32(uint32_t v) { Bytes(&v, 4); }
    // Opens a chunk (with a list type when given); returns where its size goes.
    size_t Open(const char* tag, const char* listType = nullptr)
    {
        Tag(tag);
        // An offset rather than a pointer, since data_ may move as it grows.
        const size_t at = data_.size();
        U32(0);
        if (listType)
            Tag(listType);
        return at;
    }
    void Close(size_t at)
    {
        // Counts what follows the size field, a list type included. The pad byte that keeps chunks
        // on even offsets is left out: 5 bytes of content store the size 5 but take 6, and an
        // enclosing chunk, closed later, counts all 6.
        const uint32_t size = (uint32_t)(data_.size() - at - 4);
        memcpy(&data_[at], &size, 4);
        if (size & 1)
            data_.push_back(0);
    }
    size_t Size() const { return data_.size(); }
    const std::vector<uint8_t>& Data() const { return data_; }

  private:
    std::vector<uint8_t> data_;
};

} // namespace

BOOL CapWinWriteAvi(const char* path, int width, int height, DWORD usecPerFrame, int frames, CAPWIN_PAINT paint)
{
    if (width <= 0 || height <= 0 || frames < 0)
        return FALSE;
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    const int stride = (width * 3 + 3) & ~3;
    const uint32_t frameBytes = (uint32_t)stride * (uint32_t)height;
    Writer w;
    const size_t riff = w.Open("RIFF", "AVI ");
    const size_t hdrl = w.Open("LIST", "hdrl");
    const size_t avih = w.Open("avih");
    AVI_MAIN_HEADER main = {};
    main.usecPerFrame = usecPerFrame;
    main.maxBytesPerSec = usecPerFrame ? (uint32_t)(frameBytes * (1000000.0 / usecPerFrame)) : 0;
    main.flags = AVIF_HASINDEX_FLAG;
    main.totalFrames = (uint32_t)frames;
    main.streams = 1;
    main.suggestedBufferSize = frameBytes;
    main.width = (uint32_t)width;
    main.height = (uint32_t)height;
    w.Bytes(&main, sizeof(main));
    w.Close(avih);
    const size_t strl = w.Open("LIST", "strl");
    const size_t strh = w.Open("strh");
    AVI_STREAM_HEADER stream = {};
    memcpy(stream.type, "vids", 4);
    memcpy(stream.handler, "DIB ", 4);
    // Rate divided by scale is the frames per second: 1000000 / 40000 gives 25.
    stream.scale = usecPerFrame;
    stream.rate = 1000000;
    stream.length = (uint32_t)frames;
    stream.suggestedBufferSize = frameBytes;
    stream.quality = 0xFFFFFFFF;
    stream.frameRight = (int16_t)width;
    stream.frameBottom = (int16_t)height;
    w.Bytes(&stream, sizeof(stream));
    w.Close(strh);
    const size_t strf = w.Open("strf");
    BITMAPINFOHEADER format = {};
    format.biSize = sizeof(format);
    format.biWidth = width;
    // A positive height means bottom-up rows, so the first row the callback fills is the bottom of
    // the picture.
    format.biHeight = height;
    format.biPlanes = 1;
    format.biBitCount = 24;
    format.biCompression = BI_RGB;
    format.biSizeImage = frameBytes;
    w.Bytes(&format, sizeof(format));
    w.Close(strf);
    w.Close(strl);
    w.Close(hdrl);

    const size_t movi = w.Open("LIST", "movi");
    std::vector<AVI_INDEX_ENTRY> index;
    std::vector<unsigned char> pixels(frameBytes);
    for (int i = 0; i < frames; i++) {
        // The buffer is reused, so the callback finds the previous frame's pixels in it, and zeros
        // at the first frame.
        paint(pixels.data(), width, height, stride, i);
        // Index offsets count from the "movi" list type.
        const uint32_t offset = (uint32_t)(w.Size() - (movi + 4));
        // The offset was taken before this chunk opens and so points at its tag; the first frame's
        // is 4, just past the list type.
        const size_t chunk = w.Open("00db");
        w.Bytes(pixels.data(), pixels.size());
        w.Close(chunk);
        AVI_INDEX_ENTRY e = {{'0', '0', 'd', 'b'}, AVIIF_KEYFRAME_FLAG, offset, frameBytes};
        index.push_back(e);
    }
    w.Close(movi);
    const size_t idx1 = w.Open("idx1");
    // Without frames idx1 is still written, with the size 0.
    if (!index.empty())
        w.Bytes(index.data(), index.size() * sizeof(AVI_INDEX_ENTRY));
    w.Close(idx1);
    w.Close(riff);

    FILE* file = fopen(path, "wb");
    if (!file)
        return FALSE;
    const bool written = fwrite(w.Data().data(), 1, w.Size(), file) == w.Size();
    // fclose stands first so that the file is closed after a short write too; its own failure also
    // makes the result FALSE.
    return fclose(file) == 0 && written;
}
