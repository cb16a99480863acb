/*
 * Keeps the three frame buffers in order around slice decoding. BeginPicture checks the header and
 * claims a frame or joins an open first field, FinishPicture conceals what the slices left undone,
 * and FrameComplete closes the frame. A reference frame waits in pendingOutput until the next
 * reference starts, while a B frame goes out as soon as it is complete, which turns decoding order
 * into display order. EndOfSequence releases what still waits.
 */
#include "decoder_impl.h"

#include <cstring>

namespace mpvdec
{
namespace
{

constexpr uint8_t kMidGrey = 128;

// ReadVector shifts by the code minus one, so a zero would give a negative shift; BeginPicture
// tests the codes a picture uses before its slices are decoded.
bool ValidFCode(int f, bool mpeg2)
{
    return f >= 1 && f <= (mpeg2 ? 9 : 7);
}

} // namespace

void Decoder::Impl::AllocateFrames()
{
    if (framesMbWidth == seq.mbWidth && framesMbHeight == seq.mbHeight)
        return;
    // The waiting frame goes out first because Output hands on pointers into the memory reassigned
    // below.
    if (pendingOutput)
        Output(pendingOutput);
    fwd = bwd = cur = pendingOutput = nullptr;
    firstFieldOpen = false;
    const int w = seq.mbWidth * 16, h = seq.mbHeight * 16;
    for (Frame& f : frames) {
        // One luma plane and two quarter-size chroma planes share a block: 720x576 gives 414720 +
        // 2 * 103680 = 622080 bytes.
        f.memory.assign(size_t(w) * h * 3 / 2, kMidGrey);
        f.planes[0] = f.memory.data();
        f.planes[1] = f.planes[0] + size_t(w) * h;
        f.planes[2] = f.planes[1] + size_t(w / 2) * (h / 2);
        f.strides[0] = w;
        f.strides[1] = f.strides[2] = w / 2;
        f.heights[0] = h;
        f.heights[1] = f.heights[2] = h / 2;
    }
    framesMbWidth = seq.mbWidth;
    framesMbHeight = seq.mbHeight;
}

// A frame waiting for output is covered too, because StartFrame makes pendingOutput and bwd the
// same frame. A B frame is no reference, so its buffer is free again after output.
Frame* Decoder::Impl::FreeFrame()
{
    for (Frame& f : frames)
        if (&f != fwd && &f != bwd)
            return &f;
    return &frames[0]; // unreachable: three frames, at most two references
}

// Direction 0 is forward, 1 backward. For a second P field of bottom parity, fieldSelect 0 names
// the top field just decoded and gives cur, while fieldSelect 1 gives the older frame in fwd.
const Frame* Decoder::Impl::ReferenceFor(int s, int fieldSelect) const
{
    if (s == 1)
        return bwd ? bwd : cur;
    // The second field of a P frame may predict from the first field of its own frame.
    if (secondField && ph.codingType == kPictureP && fieldSelect != (ph.structure == kBottomField ? 1 : 0))
        return cur;
    if (fwd)
        return fwd;
    // No older reference: a B picture of a closed group predicts backward only; a P field pair that starts
    // the stream has only its own first field.
    return bwd && ph.codingType == kPictureB ? bwd : cur;
}

void Decoder::Impl::BeginPicture()
{
    pictureStarted = true;
    // Set before the checks so that each early return leaves the picture skipped: ProcessUnit then
    // decodes none of its slices and FinishPicture neither conceals nor completes a frame.
    skipPicture = true;
    pictureErrors = 0;
    if (!seq.valid) {
        ++counters.picturesSkipped;
        return;
    }
    if (seq.mpeg2 && !ph.codingExtension) {
        CountError();
        return;
    }
    if (ph.codingType == kPictureD) {
        ++counters.picturesSkipped;
        return;
    }
    if (ph.codingType < kPictureI || ph.codingType > kPictureB) {
        CountError();
        return;
    }
    for (int s = 0; s < 2; ++s) {
        bool used = ph.codingType == kPictureB ||
                    (s == 0 && (ph.codingType == kPictureP || ph.concealmentMotionVectors));
        if (used && (!ValidFCode(ph.fCode[s][0], seq.mpeg2) || !ValidFCode(ph.fCode[s][1], seq.mpeg2))) {
            CountError();
            return;
        }
    }
    // Must come before the field pairing test: a change of size clears firstFieldOpen along with
    // cur, which that test dereferences.
    AllocateFrames();
    const bool field = ph.structure != kFramePicture;
    bool second = false;
    if (field && firstFieldOpen && ph.structure != openFieldStructure &&
        (cur->pictureType == kPictureB) == (ph.codingType == kPictureB))
        second = true;
    if (!second) {
        if (firstFieldOpen)
            CloseOpenField();
        secondField = false;
        if (!StartFrame())
            return;
    }
    secondField = second;
    mbRows = field ? seq.mbHeight / 2 : seq.mbHeight;
    mbDone.assign(size_t(seq.mbWidth) * mbRows, 0);
    skipPicture = false;
}

bool Decoder::Impl::StartFrame()
{
    if (ph.codingType != kPictureB) {
        if (ph.codingType == kPictureP && !bwd) {
            ++counters.picturesSkipped;
            return false;
        }
        // With decoding order I0 P3 B1 B2 P6, P3 waits while B1 and B2 go out, and leaves when P6
        // starts.
        if (pendingOutput)
            Output(pendingOutput);
        Frame* f = FreeFrame();
        fwd = bwd;
        bwd = f;
        pendingOutput = f;
        cur = f;
        // B pictures after the first I picture of a group with a broken link lack their forward reference.
        if (brokenLinkPending && ph.codingType == kPictureI)
            fwd = nullptr;
        brokenLinkPending = false;
    } else {
        if (!bwd || (!fwd && !closedGop)) {
            ++counters.picturesSkipped;
            return false;
        }
        cur = FreeFrame();
    }
    cur->pictureType = ph.codingType;
    cur->temporalReference = ph.temporalReference;
    cur->progressiveFrame = ph.progressiveFrame;
    cur->topFieldFirst = ph.structure == kFramePicture ? ph.topFieldFirst : ph.structure == kTopField;
    cur->repeatFirstField = ph.repeatFirstField;
    cur->fieldPictures = ph.structure != kFramePicture;
    cur->damaged = false;
    return true;
}

void Decoder::Impl::ConcealMissing()
{
    const Frame* src = ph.codingType == kPictureB ? (fwd ? fwd : bwd) : fwd;
    if (src == cur)
        src = nullptr;
    const bool field = ph.structure != kFramePicture;
    const int parity = ph.structure == kBottomField ? 1 : 0;
    bool missing = false;
    for (int addr = 0; addr < int(mbDone.size()); ++addr) {
        if (mbDone[addr])
            continue;
        missing = true;
        const int mbX = addr % seq.mbWidth, mbY = addr / seq.mbWidth;
        for (int c = 0; c < 3; ++c) {
            const int size = c ? 8 : 16;
            const int step = field ? 2 : 1;
            const int stride = cur->strides[c];
            const size_t at = size_t((mbY * size * step + (field ? parity : 0))) * stride + mbX * size;
            for (int line = 0; line < size; ++line) {
                uint8_t* d = cur->planes[c] + at + size_t(line) * step * stride;
                if (src)
                    std::memcpy(d, src->planes[c] + (d - cur->planes[c]), size);
                else
                    std::memset(d, kMidGrey, size);
            }
        }
    }
    if (missing) {
        if (pictureErrors == 0)
            CountError();
        cur->damaged = true;
    }
}

void Decoder::Impl::FinishPicture()
{
    pictureStarted = false;
    if (skipPicture)
        return;
    ConcealMissing();
    if (ph.structure != kFramePicture && !secondField) {
        firstFieldOpen = true;
        openFieldStructure = ph.structure;
        return;
    }
    firstFieldOpen = false;
    FrameComplete();
}

void Decoder::Impl::FrameComplete()
{
    ++counters.picturesDecoded;
    if (cur && cur->pictureType == kPictureB)
        Output(cur);
    cur = nullptr;
    secondField = false;
}

// A first field whose second never came: the frame is completed by repeating the field's lines.
void Decoder::Impl::CloseOpenField()
{
    firstFieldOpen = false;
    if (!cur)
        return;
    const int have = openFieldStructure == kBottomField ? 1 : 0;
    for (int c = 0; c < 3; ++c) {
        const int stride = cur->strides[c];
        for (int y = 1 - have; y < cur->heights[c]; y += 2) {
            int from = y + (have ? 1 : -1);
            if (from >= cur->heights[c])
                from = y - 1;
            std::memcpy(cur->planes[c] + size_t(y) * stride, cur->planes[c] + size_t(from) * stride, stride);
        }
    }
    cur->damaged = true;
    CountError();
    FrameComplete();
}

void Decoder::Impl::EndOfSequence()
{
    // The reference in pendingOutput is shown after a B picture that these first two steps may
    // complete, so it goes out last.
    if (pictureStarted)
        FinishPicture();
    if (firstFieldOpen)
        CloseOpenField();
    if (pendingOutput) {
        Output(pendingOutput);
        pendingOutput = nullptr;
    }
}

void Decoder::Impl::Output(Frame* f)
{
    Picture p;
    p.width = seq.width;
    p.height = seq.height;
    for (int c = 0; c < 3; ++c) {
        // These point into frame memory that later pictures overwrite, so they hold this picture
        // only until the buffer is reused.
        p.planes[c] = f->planes[c];
        p.strides[c] = f->strides[c];
    }
    p.displayIndex = displayIndex++;
    p.temporalReference = f->temporalReference;
    p.pictureType = f->pictureType;
    p.mpeg2 = seq.mpeg2;
    p.fieldPictures = f->fieldPictures;
    p.progressiveFrame = f->progressiveFrame;
    p.topFieldFirst = f->topFieldFirst;
    p.repeatFirstField = f->repeatFirstField;
    p.frameRateNum = seq.frameRateNum;
    p.frameRateDen = seq.frameRateDen;
    p.aspectRatioCode = seq.aspectRatioCode;
    p.damaged = f->damaged;
    // A progressive sequence repeats whole frames (two or three in all); an interlaced one repeats a field.
    uint64_t fields = 2;
    if (seq.mpeg2 && f->repeatFirstField)
        fields = seq.progressiveSequence ? (f->topFieldFirst ? 6 : 4) : 3;
    const uint64_t unitsPerField = 2ull * seq.frameRateNum;
    const uint64_t scale = 10000000ull * seq.frameRateDen;
    // At 25/1 a frame of 2 fields lasts 2 * 10000000 / 50 = 400000 units. Taking the duration as a
    // difference of rounded times keeps rounding from adding up: at 30000/1001 the first two
    // frames last 333666 and 333667.
    p.startTime100ns = int64_t(fieldsElapsed * scale / unitsPerField);
    p.duration100ns = int64_t((fieldsElapsed + fields) * scale / unitsPerField) - p.startTime100ns;
    fieldsElapsed += fields;
    ++counters.picturesOutput;
    if (sink)
        sink->OnPicture(p);
}

} // namespace mpvdec
