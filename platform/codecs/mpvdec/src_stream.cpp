/*
 * Cuts the incoming bytes into units at start codes and routes each to its parser or to slice
 * decoding. Feed appends to the input buffer and finds the unit borders, and ProcessUnit
 * dispatches on the code byte: headers fill seq and ph, the first slice calls BeginPicture, and a
 * unit that FinishesPicture accepts ends the picture. A picture's header and extensions must
 * therefore come before its first slice. Flush treats what is left as the last unit and releases
 * held frames, while Reset drops work in progress without output.
 */
#include "decoder_impl.h"
#include "mpvtables/mpvtables.h"

#include <algorithm>
#include <cstring>

namespace mpvdec
{
namespace
{

// Index of the next 00 00 01 at or after `from`, or `size` when there is none yet.
size_t FindStartCode(const uint8_t* p, size_t from, size_t size)
{
    // i looks for the 01 byte, two past the earliest start, so memchr can jump over the rest. In
    // 00 00 01 B3 searched from 0, the hit is at 2 and the result is 0.
    size_t i = from + 2;
    while (i < size) {
        const void* hit = std::memchr(p + i, 0x01, size - i);
        if (!hit)
            return size;
        i = static_cast<const uint8_t*>(hit) - p;
        if (p[i - 1] == 0 && p[i - 2] == 0)
            return i - 2;
        ++i;
    }
    return size;
}

bool FinishesPicture(uint8_t code)
{
    return !(code >= kSliceFirstCode && code <= kSliceLastCode) && code != kExtensionStartCode &&
           code != kUserDataCode;
}

// Weights arrive in zigzag order but are stored by position, since the block functions index them
// with the scanned position whichever scan the picture uses.
void ReadMatrix(BitReader& br, uint8_t* natural)
{
    for (int i = 0; i < 64; ++i)
        natural[mpv::kZigzagScan[i]] = uint8_t(br.Get(8));
}

} // namespace

Decoder::Impl::Impl(PictureSink* s, const Limits& l) : sink(s), limits(l) {}

void Decoder::Impl::CountError()
{
    ++counters.errors;
    ++pictureErrors;
}

void Decoder::Impl::Feed(const uint8_t* data, size_t size)
{
    counters.bytesFed += size;
    in.insert(in.end(), data, data + size);
    for (;;) {
        const uint8_t* p = in.data();
        const size_t n = in.size();
        if (!haveUnit) {
            size_t at = FindStartCode(p, scanFrom, n);
            if (at == n) {
                // Nothing to decode before a start code: keep only bytes that may begin one.
                size_t keep = std::min<size_t>(2, n - inHead);
                counters.bytesConsumed += n - keep - inHead;
                inHead = n - keep;
                scanFrom = inHead;
                break;
            }
            counters.bytesConsumed += at - inHead;
            inHead = at;
            haveUnit = true;
            scanFrom = at + 3;
        }
        if (inHead + 3 < n && FinishesPicture(p[inHead + 3])) {
            // The picture ends here: it leaves now rather than when this unit is complete.
            if (pictureStarted)
                FinishPicture();
            // An end code has no payload, so it is processed at once; otherwise the last frame
            // would wait for a start code that may never come.
            if (p[inHead + 3] == kSequenceEndCode) {
                ProcessUnit(p + inHead, 4);
                counters.bytesConsumed += 4;
                inHead += 4;
                scanFrom = inHead;
                haveUnit = false;
                continue;
            }
        }
        size_t next = FindStartCode(p, std::max(scanFrom, inHead + 3), n);
        if (next == n) {
            // The search resumes two bytes before the end, as a start code may be split between
            // calls: with inHead 0 and 1000 bytes buffered, it goes on from 998.
            scanFrom = n > inHead + 5 ? n - 2 : inHead + 3;
            if (n - inHead > limits.maxUnitBytes) {
                // No start code for this long: the unit is damage. Drop it and look for the next start code.
                CountError();
                counters.bytesConsumed += n - 2 - inHead;
                inHead = n - 2;
                scanFrom = inHead;
                haveUnit = false;
                continue;
            }
            break;
        }
        // The unit is complete only now that its successor's start code is found; haveUnit stays
        // true because inHead moves onto that code.
        ProcessUnit(p + inHead, next - inHead);
        counters.bytesConsumed += next - inHead;
        inHead = next;
        scanFrom = next + 3;
    }
    // Fewer bytes are moved than were consumed, which keeps the cost of erasing in proportion to
    // the input. scanFrom is an index into the same buffer and has to move along.
    if (inHead > (64u << 10) && inHead * 2 > in.size()) {
        in.erase(in.begin(), in.begin() + inHead);
        scanFrom -= inHead;
        inHead = 0;
    }
}

void Decoder::Impl::Flush()
{
    if (haveUnit) {
        // No start code will follow, so the remaining bytes count as a whole unit.
        if (in.size() - inHead >= 4)
            ProcessUnit(in.data() + inHead, in.size() - inHead);
        else
            CountError(); // the stream ends inside a start code
    }
    counters.bytesConsumed += in.size() - inHead;
    in.clear();
    inHead = scanFrom = 0;
    haveUnit = false;
    EndOfSequence();
    inPicture = false;
}

void Decoder::Impl::Reset()
{
    // Frames waiting for output are dropped here, unlike in Flush; the counters and the allocated
    // frame memory are kept.
    in.clear();
    inHead = scanFrom = 0;
    haveUnit = false;
    seq = Sequence();
    ph = PictureHeader();
    inPicture = pictureStarted = skipPicture = false;
    firstFieldOpen = secondField = false;
    fwd = bwd = cur = pendingOutput = nullptr;
    bFromBackwardOnly = false;
    brokenLinkPending = false;
    displayIndex = 0;
    fieldsElapsed = 0;
}

void Decoder::Impl::ProcessUnit(const uint8_t* data, size_t size)
{
    if (size < 4)
        return;
    // The copy is followed by zero bytes so that the bit reader can look past the end of the unit;
    // the reader still gets the real size for its overrun test.
    unit.assign(data, data + size);
    unit.resize(size + kBitReaderPadding, 0);
    const uint8_t code = unit[3];
    BitReader br;
    br.Init(unit.data() + 4, size - 4);

    if (code >= kSliceFirstCode && code <= kSliceLastCode) {
        if (!inPicture) {
            // Slices whose picture header was lost: one error for the run of them.
            if (!orphanSlicesCounted)
                CountError();
            orphanSlicesCounted = true;
            return;
        }
        // Delayed until the first slice because the coding extension, which sets the structure and
        // vector ranges, comes after the picture header.
        if (!pictureStarted)
            BeginPicture();
        if (!skipPicture)
            DecodeSlice(unit.data(), size);
        return;
    }
    if (code == kUserDataCode)
        return;
    if (code == kExtensionStartCode) {
        // Extensions belong before the first slice; one after it is out of place and has no effect.
        if (!pictureStarted)
            ParseExtension(br);
        return;
    }
    orphanSlicesCounted = false;
    // FinishPicture reads ph and seq, so it has to run before a parser replaces them.
    if (pictureStarted)
        FinishPicture();
    inPicture = false;
    switch (code) {
    case kPictureStartCode:
        ParsePictureHeader(br);
        break;
    case kSequenceHeaderCode:
        ParseSequenceHeader(br);
        break;
    case kGroupStartCode:
        ParseGroupHeader(br);
        break;
    case kSequenceEndCode:
        EndOfSequence();
        break;
    case kSequenceErrorCode:
        CountError();
        break;
    default:
        // Reserved codes and system start codes (a program stream fed by mistake) carry no video.
        break;
    }
}

void Decoder::Impl::RefuseSequence()
{
    EndOfSequence();
    ++counters.sequencesRefused;
    seq.valid = false;
    seq.refused = true;
}

void Decoder::Impl::ParseSequenceHeader(BitReader& br)
{
    // Parsed into a copy, so a truncated header leaves the current sequence unchanged.
    Sequence s = seq;
    s.width = int(br.Get(12));
    s.height = int(br.Get(12));
    s.aspectRatioCode = int(br.Get(4));
    s.frameRateCode = int(br.Get(4));
    br.Get(18); // bit_rate_value
    br.Get(1);  // marker
    br.Get(10); // vbv_buffer_size_value
    br.Get(1);  // constrained_parameters_flag
    // An absent matrix brings back the default, so one loaded by an earlier header does not stay
    // in force.
    if (br.GetBit())
        ReadMatrix(br, s.intraMatrix);
    else
        std::memcpy(s.intraMatrix, mpv::kDefaultIntraMatrix, 64);
    if (br.GetBit())
        ReadMatrix(br, s.nonIntraMatrix);
    else
        std::memset(s.nonIntraMatrix, mpv::kDefaultNonIntraWeight, 64);
    if (br.Overrun() || s.width == 0 || s.height == 0) {
        CountError();
        return;
    }
    if (s.width > limits.maxWidth || s.height > limits.maxHeight) {
        RefuseSequence();
        return;
    }
    // Output takes the picture size from seq, so held frames leave before it changes.
    if (seq.valid && (s.width != seq.width || s.height != seq.height))
        EndOfSequence();
    const mpv::FrameRate& fr = mpv::kFrameRates[s.frameRateCode];
    s.frameRateNum = fr.num ? fr.num : 25;
    s.frameRateDen = fr.num ? fr.den : 1;
    // A sequence counts as progressive MPEG-1 until a sequence extension says otherwise.
    s.mpeg2 = false;
    s.progressiveSequence = true;
    // Rounded up to whole macroblocks: 1080 lines need 68 rows, or 1088 lines.
    s.mbWidth = (s.width + 15) / 16;
    s.mbHeight = (s.height + 15) / 16;
    s.valid = true;
    s.refused = false;
    seq = s;
}

void Decoder::Impl::ParseExtension(BitReader& br)
{
    switch (br.Get(4)) {
    case kSequenceExtensionId:
        ParseSequenceExtension(br);
        break;
    case kQuantMatrixExtensionId:
        ParseQuantMatrixExtension(br);
        break;
    case kPictureCodingExtensionId:
        ParsePictureCodingExtension(br);
        break;
    default:
        // Display and scalability extensions change nothing a 4:2:0 main-profile decoder shows.
        break;
    }
}

void Decoder::Impl::ParseSequenceExtension(BitReader& br)
{
    br.Get(8); // profile_and_level_indication
    bool progressive = br.GetBit() != 0;
    int chromaFormat = int(br.Get(2));
    int horizontalExt = int(br.Get(2));
    int verticalExt = int(br.Get(2));
    br.Get(12); // bit_rate_extension
    br.Get(1);  // marker
    br.Get(8);  // vbv_buffer_size_extension
    br.Get(1);  // low_delay
    uint32_t rateN = br.Get(2);
    uint32_t rateD = br.Get(5);
    if (br.Overrun()) {
        CountError();
        return;
    }
    // The extension of a refused sequence is ignored, so the refusal is counted once.
    if (!seq.valid)
        return;
    if (horizontalExt || verticalExt || chromaFormat != 1) {
        // Wider or taller than 4095, or 4:2:2 / 4:4:4: beyond what this decoder shows.
        RefuseSequence();
        return;
    }
    seq.mpeg2 = true;
    seq.progressiveSequence = progressive;
    const mpv::FrameRate& fr = mpv::kFrameRates[seq.frameRateCode];
    if (fr.num) {
        // The extension scales the base rate: 25/1 with rateN 1 and rateD 0 becomes 50/1.
        seq.frameRateNum = fr.num * (rateN + 1);
        seq.frameRateDen = fr.den * (rateD + 1);
    }
    // Field pictures of an interlaced sequence cover half the frame's macroblock rows each.
    seq.mbHeight = progressive ? (seq.height + 15) / 16 : 2 * ((seq.height + 31) / 32);
}

void Decoder::Impl::ParseQuantMatrixExtension(BitReader& br)
{
    uint8_t intra[64], nonIntra[64], unused[64];
    bool loadIntra = br.GetBit() != 0;
    if (loadIntra)
        ReadMatrix(br, intra);
    bool loadNonIntra = br.GetBit() != 0;
    if (loadNonIntra)
        ReadMatrix(br, nonIntra);
    // The chroma matrices apply to 4:2:2 and 4:4:4 only.
    if (br.GetBit())
        ReadMatrix(br, unused);
    if (br.GetBit())
        ReadMatrix(br, unused);
    if (br.Overrun()) {
        CountError();
        return;
    }
    if (loadIntra)
        std::memcpy(seq.intraMatrix, intra, 64);
    if (loadNonIntra)
        std::memcpy(seq.nonIntraMatrix, nonIntra, 64);
}

void Decoder::Impl::ParsePictureCodingExtension(BitReader& br)
{
    if (!inPicture)
        return;
    PictureHeader h = ph;
    h.fCode[0][0] = int(br.Get(4));
    h.fCode[0][1] = int(br.Get(4));
    h.fCode[1][0] = int(br.Get(4));
    h.fCode[1][1] = int(br.Get(4));
    h.intraDcPrecision = int(br.Get(2));
    h.structure = int(br.Get(2));
    h.topFieldFirst = br.GetBit() != 0;
    h.framePredFrameDct = br.GetBit() != 0;
    h.concealmentMotionVectors = br.GetBit() != 0;
    h.qScaleType = br.GetBit() != 0;
    h.intraVlcFormat = br.GetBit() != 0;
    h.alternateScan = br.GetBit() != 0;
    h.repeatFirstField = br.GetBit() != 0;
    br.Get(1); // chroma_420_type
    h.progressiveFrame = br.GetBit() != 0;
    h.fullPel[0] = h.fullPel[1] = false;
    // Structure 0 names neither a field nor a frame. Clearing inPicture makes ProcessUnit pass
    // over the slices of this picture.
    if (br.Overrun() || h.structure == 0) {
        CountError();
        inPicture = false;
        return;
    }
    h.codingExtension = true;
    ph = h;
}

void Decoder::Impl::ParseGroupHeader(BitReader& br)
{
    br.Get(25); // time_code
    bool closed = br.GetBit() != 0;
    bool brokenLink = br.GetBit() != 0;
    if (br.Overrun()) {
        CountError();
        return;
    }
    closedGop = closed;
    // A later group header without the flag does not cancel an earlier one; StartFrame clears it
    // when the next reference picture starts.
    if (brokenLink)
        brokenLinkPending = true;
}

void Decoder::Impl::ParsePictureHeader(BitReader& br)
{
    // Starts from defaults, so nothing of the previous picture's extension carries over.
    PictureHeader h;
    h.temporalReference = int(br.Get(10));
    h.codingType = int(br.Get(3));
    br.Get(16); // vbv_delay
    if (h.codingType == kPictureP || h.codingType == kPictureB) {
        h.fullPel[0] = br.GetBit() != 0;
        int f = int(br.Get(3));
        h.fCode[0][0] = h.fCode[0][1] = f;
    }
    if (h.codingType == kPictureB) {
        h.fullPel[1] = br.GetBit() != 0;
        int f = int(br.Get(3));
        h.fCode[1][0] = h.fCode[1][1] = f;
    }
    if (br.Overrun()) {
        CountError();
        return;
    }
    ph = h;
    inPicture = true;
}

Decoder::Decoder(PictureSink* sink, const Limits& limits) : impl_(new Impl(sink, limits)) {}
Decoder::~Decoder() = default;
void Decoder::Feed(const void* data, size_t size)
{
    impl_->Feed(static_cast<const uint8_t*>(data), size);
}
void Decoder::Flush()
{
    impl_->Flush();
}
void Decoder::Reset()
{
    impl_->Reset();
}
const Counters& Decoder::GetCounters() const
{
    // The caller gets a live reference that changes with further calls and lasts as long as the
    // decoder.
    return impl_->counters;
}
size_t Decoder::BufferedBytes() const
{
    // Bytes before inHead are already consumed but may stay in the buffer until Feed erases them.
    return impl_->in.size() - impl_->inHead;
}

} // namespace mpvdec
