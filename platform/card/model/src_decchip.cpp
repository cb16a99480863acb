/*
 * Models the playback half of the card: a video decoder behind an input ring, and a sound output
 * that counts, hashes and can save what it plays. Bytes go from Write into the ring, Decode passes
 * them to the decoder in small pieces, the sink queues the finished pictures and TakePicture hands
 * them out in that order. Decode stops once enough pictures wait, so a slow display fills the ring
 * and Write then accepts less. Each class guards its state with its own lock_, and changed_ is
 * signalled when room, pictures or the stream state may have changed.
 */
#include "card/decchip.h"
#include "card/cardtrace.h"

#include "mpvdec/mpvdec.h"

#include <string.h>

const WORD kDecChipParam525[DECCHIP_PARAM_WORDS] = {0x2001, 0x0009, 0x0302, 0x0000, 0x0800, 0x0008,
                                                     0x2B07, 0x011B, 0x020A, 0x090E, 0x0114};
const WORD kDecChipParam625[DECCHIP_PARAM_WORDS] = {0x2001, 0x0009, 0x0302, 0x0000, 0x0800, 0x0000,
                                                     0x2F37, 0x0150, 0x0270, 0x0339, 0x0120};

namespace
{

// How much of the input the decoder is given at a time: small enough that it stops soon after the pictures
// the output is waiting for.
const size_t kFeedBytes = 4096;

} // namespace

// Receives pictures while Decode is inside Feed or Flush, so lock_ is already held and the chip's
// members are used here without taking it again.
class DecoderChip::Sink : public mpvdec::PictureSink
{
  public:
    explicit Sink(DecoderChip* chip) : chip_(chip) {}
    void OnPicture(const mpvdec::Picture& p) override
    {
        // With the display off the picture is counted and discarded, which lets Decode drain the
        // input without a queue building up.
        if (!chip_->display_) {
            chip_->counters_.picturesDropped++;
            return;
        }
        DECCHIP_PICTURE d;
        d.width = p.width;
        d.height = p.height;
        d.start = p.startTime100ns;
        d.duration = p.duration100ns;
        d.index = p.displayIndex;
        d.type = p.pictureType;
        d.damaged = p.damaged;
        // Chroma sizes round up, so a width of 5 gives chroma rows of 3. At 352 x 240 the buffer
        // is 84480 + 2 * 21120 = 126720 bytes.
        const int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
        d.planes.resize((size_t)p.width * p.height + 2 * (size_t)cw * ch);
        BYTE* out = d.planes.data();
        for (int plane = 0; plane < 3; ++plane) {
            int w = plane ? cw : p.width, h = plane ? ch : p.height;
            // Copying row by row leaves out any padding between the decoder's rows: the queued
            // planes are packed, Y first and then the two chroma planes.
            for (int row = 0; row < h; ++row, out += w)
                memcpy(out, p.planes[plane] + (size_t)row * p.strides[plane], w);
        }
        chip_->pictures_.push_back(std::move(d));
    }

  private:
    DecoderChip* chip_;
};

DecoderChip::DecoderChip()
    : ring_(DECCHIP_INPUT_BYTES), readAt_(0), fill_(0), decoder_(nullptr), sink_(nullptr), display_(false),
      ended_(false), flushed_(false), consumedBefore_(0), decodedBefore_(0), errorsBefore_(0), refusedBefore_(0)
{
    InitializeCriticalSection(&lock_);
    // Auto-reset: one signal releases one waiter, and a signal set while nobody waits is kept for
    // the next.
    changed_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    memset(&counters_, 0, sizeof(counters_));
    sink_ = new Sink(this);
    decoder_ = new mpvdec::Decoder(sink_);
}

DecoderChip::~DecoderChip()
{
    // The decoder was given the sink's pointer, so it goes first.
    delete decoder_;
    delete sink_;
    if (changed_)
        CloseHandle(changed_);
    DeleteCriticalSection(&lock_);
}

// Begins a new stream with a fresh decoder and an empty ring and queue. The old decoder's counts
// are added to the Before_ totals first, because they vanish with it: 3 errors before a start and
// 2 after it read as 5 in Counters.
void DecoderChip::Start()
{
    EnterCriticalSection(&lock_);
    const mpvdec::Counters& c = decoder_->GetCounters();
    consumedBefore_ += c.bytesConsumed;
    decodedBefore_ += c.picturesDecoded;
    errorsBefore_ += c.errors;
    refusedBefore_ += c.sequencesRefused;
    delete decoder_;
    decoder_ = new mpvdec::Decoder(sink_);
    readAt_ = fill_ = 0;
    pictures_.clear();
    ended_ = flushed_ = false;
    LeaveCriticalSection(&lock_);
    SetEvent(changed_);
}

void DecoderChip::LoadParameters(const WORD* words, size_t count)
{
    EnterCriticalSection(&lock_);
    params_.assign(words, words + count);
    LeaveCriticalSection(&lock_);
}

std::vector<WORD> DecoderChip::Parameters() const
{
    EnterCriticalSection(&lock_);
    std::vector<WORD> p = params_;
    LeaveCriticalSection(&lock_);
    return p;
}

// Takes as much as fits and returns that count, which may be 0; the caller has to offer the rest
// again.
size_t DecoderChip::Write(const BYTE* data, size_t size)
{
    EnterCriticalSection(&lock_);
    size_t room = ring_.size() - fill_;
    size_t n = size < room ? size : room;
    if (ended_)
        n = 0; // nothing after the end of a stream until the next start
    // The free space may wrap. In a ring of 100 with readAt_ 90 and fill_ 5, writing 20 starts at
    // 95: 5 bytes go to the end and 15 to the front.
    size_t writeAt = (readAt_ + fill_) % ring_.size();
    size_t first = n < ring_.size() - writeAt ? n : ring_.size() - writeAt;
    memcpy(&ring_[writeAt], data, first);
    memcpy(&ring_[0], data + first, n - first);
    fill_ += n;
    counters_.bytesWritten += n;
    LeaveCriticalSection(&lock_);
    return n;
}

size_t DecoderChip::Room() const
{
    EnterCriticalSection(&lock_);
    size_t room = ring_.size() - fill_;
    LeaveCriticalSection(&lock_);
    return room;
}

void DecoderChip::CountWaited()
{
    EnterCriticalSection(&lock_);
    counters_.writesWaited++;
    LeaveCriticalSection(&lock_);
}

void DecoderChip::EndOfStream()
{
    EnterCriticalSection(&lock_);
    ended_ = true;
    LeaveCriticalSection(&lock_);
    SetEvent(changed_);
}

// True only when the end was announced, the decoder was flushed and the last picture was taken or
// dropped.
bool DecoderChip::Finished() const
{
    EnterCriticalSection(&lock_);
    bool done = ended_ && flushed_ && pictures_.empty();
    LeaveCriticalSection(&lock_);
    return done;
}

// Needs lock_ held by the caller.
void DecoderChip::FeedLocked(size_t bytes)
{
    while (bytes > 0 && fill_ > 0) {
        size_t n = bytes < fill_ ? bytes : fill_;
        // Feed takes one contiguous block, so a piece stops at the end of the ring and the next
        // pass goes on from the front.
        if (n > ring_.size() - readAt_)
            n = ring_.size() - readAt_;
        decoder_->Feed(&ring_[readAt_], n);
        readAt_ = (readAt_ + n) % ring_.size();
        fill_ -= n;
        bytes -= n;
    }
}

// Decodes until the ring is empty or, with the display on, held pictures wait. The limit is tested
// between pieces, so a piece that completes several pictures can overshoot it; held 0 with the
// display on decodes nothing.
void DecoderChip::Decode(size_t held)
{
    EnterCriticalSection(&lock_);
    size_t before = fill_, pictures = pictures_.size();
    while (fill_ > 0 && (!display_ || pictures_.size() < held))
        FeedLocked(kFeedBytes);
    // At the end of the stream the last pictures wait for no further start code.
    if (ended_ && !flushed_ && fill_ == 0 && (!display_ || pictures_.size() < held)) {
        // Done once per stream, after the ring has run dry, since flushed_ is cleared only by
        // Start.
        decoder_->Flush();
        flushed_ = true;
    }
    bool changed = fill_ != before || pictures_.size() != pictures || flushed_;
    LeaveCriticalSection(&lock_);
    if (changed)
        SetEvent(changed_);
}

size_t DecoderChip::PicturesWaiting() const
{
    EnterCriticalSection(&lock_);
    size_t n = pictures_.size();
    LeaveCriticalSection(&lock_);
    return n;
}

// start may be null to ask only whether a picture waits; it is left untouched when none does.
bool DecoderChip::PeekPicture(LONGLONG* start) const
{
    EnterCriticalSection(&lock_);
    bool any = !pictures_.empty();
    if (any && start)
        *start = pictures_.front().start;
    LeaveCriticalSection(&lock_);
    return any;
}

bool DecoderChip::TakePicture(DECCHIP_PICTURE* picture)
{
    EnterCriticalSection(&lock_);
    bool any = !pictures_.empty();
    if (any) {
        *picture = std::move(pictures_.front());
        pictures_.erase(pictures_.begin());
        counters_.picturesShown++;
    }
    LeaveCriticalSection(&lock_);
    // The freed place in the queue may let Decode go on.
    if (any)
        SetEvent(changed_);
    return any;
}

void DecoderChip::SetDisplay(bool on)
{
    EnterCriticalSection(&lock_);
    display_ = on;
    // Waiting pictures count as dropped, just as the sink counts those that arrive while the
    // display is off.
    if (!on) {
        counters_.picturesDropped += (DWORD)pictures_.size();
        pictures_.clear();
    }
    LeaveCriticalSection(&lock_);
    SetEvent(changed_);
}

DECCHIP_COUNTERS DecoderChip::Counters() const
{
    EnterCriticalSection(&lock_);
    DECCHIP_COUNTERS c = counters_;
    const mpvdec::Counters& d = decoder_->GetCounters();
    c.bytesConsumed = consumedBefore_ + d.bytesConsumed;
    // Input not yet turned into pictures sits in two places, the ring and the decoder's own
    // buffer.
    c.bufferLevel = (DWORD)(fill_ + decoder_->BufferedBytes());
    c.picturesDecoded = decodedBefore_ + d.picturesDecoded;
    c.errors = errorsBefore_ + d.errors;
    c.sequencesRefused = refusedBefore_ + d.sequencesRefused;
    LeaveCriticalSection(&lock_);
    return c;
}

// The FNV-1a step over each byte. Passing the previous result back in makes the hash independent
// of how the sound is cut into blocks.
DWORD SoundChecksum(DWORD hash, const BYTE* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

SoundOutput::SoundOutput() : file_(INVALID_HANDLE_VALUE), fileData_(0)
{
    InitializeCriticalSection(&lock_);
    memset(&counters_, 0, sizeof(counters_));
    // The FNV-1a starting value. Start does not reset it, so the checksum runs over all sound
    // played by this object.
    counters_.checksum = 2166136261u;
}

SoundOutput::~SoundOutput()
{
    Stop();
    DeleteCriticalSection(&lock_);
}

namespace
{

#pragma pack(push, 1)
// Packed because it is written to the file as it lies in memory.
struct WAV_HEADER {
    char riff[4];
    DWORD riffSize;
    char wave[4];
    char fmt[4];
    DWORD fmtSize;
    WORD format, channels;
    DWORD rate, bytesPerSecond;
    WORD blockAlign, bits;
    char data[4];
    DWORD dataSize;
};
#pragma pack(pop)
static_assert(sizeof(WAV_HEADER) == 44, "canonical WAV header");

WAV_HEADER WavHeader(WORD channels, WORD bits, DWORD rate, DWORD dataBytes)
{
    WAV_HEADER h;
    memcpy(h.riff, "RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 44 - 8 = 36 plus the sound data.
    h.riffSize = 36 + dataBytes;
    memcpy(h.wave, "WAVE", 4);
    memcpy(h.fmt, "fmt ", 4);
    h.fmtSize = 16;
    h.format = 1; // PCM
    h.channels = channels;
    h.rate = rate;
    // 2 channels of 16 bits give 4 bytes a frame, and at 48000 Hz 192000 bytes a second.
    h.blockAlign = (WORD)(channels * bits / 8);
    h.bytesPerSecond = rate * h.blockAlign;
    h.bits = bits;
    memcpy(h.data, "data", 4);
    h.dataSize = dataBytes;
    return h;
}

} // namespace

void SoundOutput::Start(WORD channels, WORD bits, DWORD rate, const std::string& wavPath)
{
    EnterCriticalSection(&lock_);
    // Must come before the new format is stored, because the closing header of the previous file
    // is built from counters_.
    FinishFile();
    counters_.channels = channels;
    counters_.bits = bits;
    counters_.rate = rate;
    if (!wavPath.empty()) {
        file_ = CreateFileA(wavPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) {
            CardTrace("sound output: cannot make %s", wavPath.c_str());
        } else {
            // Holds the place with a data size of 0; FinishFile writes the real size over it.
            WAV_HEADER h = WavHeader(channels, bits, rate, 0);
            DWORD written = 0;
            WriteFile(file_, &h, sizeof(h), &written, nullptr);
            fileData_ = 0;
        }
    }
    LeaveCriticalSection(&lock_);
}

void SoundOutput::Play(const BYTE* data, size_t size)
{
    EnterCriticalSection(&lock_);
    counters_.bytesPlayed += size;
    counters_.checksum = SoundChecksum(counters_.checksum, data, size);
    counters_.writes++;
    if (file_ != INVALID_HANDLE_VALUE && size) {
        DWORD written = 0;
        // Counts what reached the file rather than what was asked for, so that the final header
        // matches its contents.
        if (WriteFile(file_, data, (DWORD)size, &written, nullptr))
            fileData_ += written;
    }
    LeaveCriticalSection(&lock_);
}

// Needs lock_ held by the caller. Does nothing when no file is open, so Start and Stop call it
// without asking.
void SoundOutput::FinishFile()
{
    if (file_ == INVALID_HANDLE_VALUE)
        return;
    WAV_HEADER h = WavHeader(counters_.channels, counters_.bits, counters_.rate, fileData_);
    DWORD written = 0;
    SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
    WriteFile(file_, &h, sizeof(h), &written, nullptr);
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
}

void SoundOutput::Stop()
{
    EnterCriticalSection(&lock_);
    FinishFile();
    LeaveCriticalSection(&lock_);
}

SOUNDOUT_COUNTERS SoundOutput::Counters() const
{
    EnterCriticalSection(&lock_);
    SOUNDOUT_COUNTERS c = counters_;
    LeaveCriticalSection(&lock_);
    return c;
}
