// The chip's streams behind its host ports: encoding codes one picture of the video decoder's output per frame
// period of the input and hands the stream out in 30,720-byte blocks through the data window; decoding takes
// blocks through the window into the decoding core and shows one picture per frame period.
#include "card/encchiphost.h"

#include "card/cardtrace.h"

#include <algorithm>

namespace {

const LONGLONG kPeriod525 = 333667; // 100-ns units
const LONGLONG kPeriod625 = 400000;
const size_t kLevelUnit = 8;            // the chip counts its buffers in 8-byte units
const size_t kEncodeReportUnits = 16;   // encoding reports its level in 16-unit steps
// Encoding: coded bytes the chip's memory holds before it stops taking pictures (nobody reads).
const size_t kEncodeHoldBytes = 2 * 1024 * 1024;
const WORD MSG_STREAM_STARTED = 0x9999;
const WORD MSG_END_OF_STREAM = 0xA5A5;
const WORD MSG_BUFFER_LEVEL = 0xFF09;

WORD Units(size_t bytes, size_t unit)
{
    return (WORD)std::min<size_t>(bytes / unit, 0xFFFF);
}

} // namespace

LONGLONG EncoderChipHost::FramePeriod(int lines)
{
    return lines == 625 ? kPeriod625 : kPeriod525;
}

void EncoderChipHost::StartStream(LONGLONG now)
{
    started_ = true;
    halted_ = false;
    stage_ = QLCHIP_RUNNING;
    streamStart_ = now;
    nextPicture_ = encode_ ? 0 : now;
    pictureCounter_ = 0;
    haveShown_ = false;
    pending_.clear();
    if (!encode_) {
        card_.MpegDecoder().Start();
        card_.MpegDecoder().SetDisplay(true);
    }
    PostLocked({MSG_STREAM_STARTED});
}

void EncoderChipHost::StopStream()
{
    if (!started_)
        return;
    halted_ = true;
    PostLocked({MSG_END_OF_STREAM});
}

void EncoderChipHost::Encode(LONGLONG now)
{
    EncoderChip& chip = card_.Encoder();
    if (!chip.IsConfigured() || now < streamStart_)
        return;
    CARD_VIDEO_SIGNAL signal = card_.VideoSignal();
    LONGLONG period = FramePeriod(signal.lines);
    LONGLONG due = (now - streamStart_) / period + 1; // frame periods begun, the first at the start
    if (due - nextPicture_ > QLCHIP_LATE_PICTURES) {
        LONGLONG skipped = due - QLCHIP_LATE_PICTURES - nextPicture_;
        chip.CountSkipped((DWORD)skipped);
        nextPicture_ += skipped;
    }
    MpvEncoderConfig c = chip.Config();
    const int cw = c.width / 2, ch = c.height / 2;
    planes_.resize((size_t)c.width * c.height + 2 * (size_t)cw * ch);
    BYTE* y = planes_.data();
    BYTE* cb = y + (size_t)c.width * c.height;
    BYTE* cr = cb + (size_t)cw * ch;
    for (; nextPicture_ < due; ++nextPicture_) {
        if (chip.BytesReady() > kEncodeHoldBytes) {
            chip.CountSkipped(1);
            continue;
        }
        picture_.FrameYuv420(signal, nextPicture_, c.width, c.height, y, cb, cr, c.width, cw);
        chip.FeedPicture(y, cb, cr, c.width, cw);
        ReportLevel();
    }
}

void EncoderChipHost::Decode(LONGLONG now)
{
    DecoderChip& chip = card_.MpegDecoder();
    FeedDecoder();
    chip.Decode();
    bool shown = false;
    while (now >= nextPicture_) {
        DECCHIP_PICTURE picture;
        if (!chip.TakePicture(&picture)) {
            // Nothing decoded in time: the next picture goes out as soon as it is there.
            nextPicture_ = now;
            break;
        }
        shown_ = picture;
        haveShown_ = shown = true;
        ++pictureCounter_;
        ++counters_.picturesShown;
        nextPicture_ += picture.duration > 0 ? picture.duration : kPeriod525;
        FeedDecoder();
        chip.Decode();
    }
    if (shown)
        ReportLevel();
}

void EncoderChipHost::BeginBlock()
{
    blockAt_ = 0;
    if (!encode_)
        return;
    block_.assign(QLCHIP_BLOCK_BYTES, 0);
    size_t got = card_.Encoder().TakeBytes(block_.data(), block_.size());
    if (got < block_.size()) {
        // The host asked for more than the chip holds: the rest of the block goes out as zeros.
        counters_.underruns += (DWORD)((block_.size() - got) / 2);
        CardTrace("encoder chip: a block asked for with %u bytes coded", (unsigned)got);
    }
}

void EncoderChipHost::EndBlock()
{
    transfer_ = XFER_NONE;
    transferControl_ = 0;
    blockAt_ = 0;
    dataRequest_ = 1;
    if (encode_) {
        ++counters_.blocksRead;
        return;
    }
    ++counters_.blocksWritten;
    FeedDecoder();
    ReportLevel();
}

void EncoderChipHost::FeedDecoder()
{
    if (pending_.empty())
        return;
    size_t taken = card_.MpegDecoder().Write(pending_.data(), pending_.size());
    pending_.erase(pending_.begin(), pending_.begin() + taken);
}

DWORD EncoderChipHost::DecoderUnits()
{
    return (DWORD)((card_.MpegDecoder().Counters().bufferLevel + pending_.size()) / kLevelUnit);
}

void EncoderChipHost::ReportLevel()
{
    if (encode_) {
        // A block being read stays counted whole until its last word has gone, as the host takes a whole block
        // off its count when the block's data request comes.
        size_t held = card_.Encoder().BytesReady() + (transfer_ == XFER_STREAM ? QLCHIP_BLOCK_BYTES : 0);
        PostLocked({MSG_BUFFER_LEVEL, Units(held, kLevelUnit * kEncodeReportUnits)});
        return;
    }
    PostLocked({MSG_BUFFER_LEVEL, Units(DecoderUnits() * kLevelUnit, kLevelUnit), pictureCounter_, 0});
}
