// The card's hardware-playback streams on the direct device: "MPEG Video In" writes into the decoding half of
// the encoder chip, "Video Out" gives its decoded pictures in the connected format at their times, and "Audio
// Render" plays PCM into the card's sound output.
#include "card/cardtrace.h"
#include "device.h"

namespace
{

// The decoder parameter block by the stream's picture height: the 625-line block above 480 lines.
const WORD* ParametersForHeight(int height)
{
    return height > 480 ? kDecChipParam625 : kDecChipParam525;
}

// The vertical size of the first sequence header in the data, 0 when there is none.
int SequenceHeight(const BYTE* data, size_t size)
{
    for (size_t i = 0; i + 7 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB3)
            return ((data[i + 5] & 0x0F) << 8) | data[i + 6];
    }
    return 0;
}

} // namespace

void CardStream::PlaybackState(KSSTATE from, KSSTATE to)
{
    bool acquire = from == KSSTATE_STOP && to == KSSTATE_ACQUIRE;
    bool stop = to == KSSTATE_STOP && from != KSSTATE_STOP;
    if (stop) {
        streamTime_ = runStreamTime_ = lead_ = 0;
        shownAny_ = endGiven_ = parametersChosen_ = false;
    }
    switch (kind_) {
    case STREAM_MPEG_IN:
        // The driver loads the chip for decoding at the acquire and resets it at the stop: a new stream
        // either way.
        if (acquire || stop)
            card_->MpegDecoder().Start();
        break;
    case STREAM_DECODED:
        // Pictures nobody takes are dropped as they are decoded, as the card shows them on its analog output.
        if (acquire)
            card_->MpegDecoder().SetDisplay(true);
        if (stop)
            card_->MpegDecoder().SetDisplay(false);
        break;
    case STREAM_SOUND_OUT:
        if (acquire)
            card_->SoundOut().Start(audio_.channels, audio_.bits, audio_.rate, card_->Scenario().playbackWavPath);
        if (stop)
            card_->SoundOut().Stop();
        break;
    default:
        break;
    }
}

// Takes the sample into the chip's input buffer; while the buffer is full the chip decodes what the output
// has room for, and the write waits for the output to take pictures, so the writer is paced by the decoder.
// A stop or a cancel ends the wait at once (what was not taken is dropped).
HRESULT CardStream::WriteMpeg(const QL_SAMPLE* sample)
{
    DecoderChip& chip = card_->MpegDecoder();
    if (sample->flags & KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM) {
        chip.EndOfStream();
        chip.Decode();
        return S_OK;
    }
    const BYTE* data = sample->data;
    size_t left = (size_t)sample->used;
    if (!parametersChosen_ && left) {
        int height = SequenceHeight(data, left);
        if (height) {
            chip.LoadParameters(ParametersForHeight(height), DECCHIP_PARAM_WORDS);
            parametersChosen_ = true;
        }
    }
    EnterCriticalSection(&lock_);
    LONG cancelAtEntry = cancelCount_;
    LeaveCriticalSection(&lock_);
    bool waited = false;
    for (;;) {
        EnterCriticalSection(&lock_);
        ResetEvent(wake_);
        bool gone = cancelCount_ != cancelAtEntry || state_ == KSSTATE_STOP;
        LeaveCriticalSection(&lock_);
        if (gone)
            return S_FALSE;
        size_t n = chip.Write(data, left);
        data += n;
        left -= n;
        if (left == 0)
            return S_OK;
        chip.Decode();
        if (chip.Room() > 0)
            continue;
        if (!waited)
            chip.CountWaited();
        waited = true;
        HANDLE events[2] = {wake_, chip.Changed()};
        WaitForMultipleObjects(2, events, FALSE, 1000);
    }
}

DWORD CardStream::WaitStreamTime(LONGLONG t, DWORD started, DWORD timeoutMs)
{
    DWORD spent = GetTickCount() - started;
    DWORD left = timeoutMs == INFINITE ? INFINITE : spent >= timeoutMs ? 0 : timeoutMs - spent;
    EnterCriticalSection(&lock_);
    LONGLONG due = runStart_ + (t - runStreamTime_);
    LeaveCriticalSection(&lock_);
    return card_->Clock().WaitUntil(due, wake_, left);
}

// Each decoded picture leaves at its time from the stream's picture order, in display order, scaled into the
// connected format; before the first picture the output is black, one frame period at a time; after the
// last, the end of the stream.
HRESULT CardStream::ReadDecoded(QL_SAMPLE* sample, DWORD timeoutMs)
{
    if (sample->size < 0 || (DWORD)sample->size < video_.imageSize)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    DWORD started = GetTickCount();
    EnterCriticalSection(&lock_);
    LONG cancelAtEntry = cancelCount_;
    LeaveCriticalSection(&lock_);
    DecoderChip& chip = card_->MpegDecoder();
    for (;;) {
        HRESULT hr = WaitRunning(started, timeoutMs, cancelAtEntry);
        if (hr != S_OK)
            return hr;
        chip.Decode();
        LONGLONG start = 0;
        if (chip.PeekPicture(&start)) {
            LONGLONG t = lead_ + start;
            DWORD waited = WaitStreamTime(t, started, timeoutMs);
            if (waited == WAIT_TIMEOUT)
                return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
            if (waited != WAIT_OBJECT_0)
                continue; // woken: a stop or cancel is seen above
            DECCHIP_PICTURE p;
            if (!chip.TakePicture(&p))
                continue; // the chip was started again meanwhile
            const int cw = (p.width + 1) / 2;
            const BYTE* y = p.planes.data();
            const BYTE* cb = y + (size_t)p.width * p.height;
            const BYTE* cr = cb + (size_t)cw * ((p.height + 1) / 2);
            PictureMaker::PackYuv420(y, cb, cr, p.width, cw, p.width, p.height, video_, sample->data);
            sample->used = (LONG)video_.imageSize;
            sample->start = lead_ + p.start;
            sample->stop = sample->start + p.duration;
            sample->flags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID |
                            KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
            if (!shownAny_)
                sample->flags |= KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
            shownAny_ = true;
            streamTime_ = sample->stop;
            return S_OK;
        }
        if (chip.Finished()) {
            if (endGiven_)
                return S_FALSE;
            endGiven_ = true;
            sample->used = 0;
            sample->start = sample->stop = streamTime_;
            sample->flags = KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM;
            return S_OK;
        }
        if (!shownAny_) {
            DWORD waited = WaitStreamTime(lead_, started, timeoutMs);
            if (waited == WAIT_TIMEOUT)
                return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
            if (waited != WAIT_OBJECT_0)
                continue;
            chip.Decode();
            if (chip.PeekPicture(nullptr))
                continue; // the first picture came while the black frame waited: it goes first
            static const BYTE kBlackY[4] = {16, 16, 16, 16}, kBlackC[1] = {128};
            PictureMaker::PackYuv420(kBlackY, kBlackC, kBlackC, 2, 1, 2, 2, video_, sample->data);
            sample->used = (LONG)video_.imageSize;
            sample->start = lead_;
            sample->stop = lead_ + video_.interval;
            sample->flags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID |
                            KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
            lead_ += video_.interval;
            streamTime_ = lead_;
            return S_OK;
        }
        // Between pictures: wait for the writer to bring more.
        DWORD spent = GetTickCount() - started;
        if (timeoutMs != INFINITE && spent >= timeoutMs)
            return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        HANDLE events[2] = {wake_, chip.Changed()};
        WaitForMultipleObjects(2, events, FALSE, timeoutMs == INFINITE ? INFINITE : timeoutMs - spent);
    }
}
