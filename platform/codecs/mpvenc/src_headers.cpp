/*
 * Writes the sequence, group and picture headers of an MPEG-1 or MPEG-2 video stream and reads a
 * sequence header back into an encoder configuration. Size, rate and buffer values too wide for
 * the sequence header are split: the low bits go there, the high bits into the MPEG-2 sequence
 * extension, and the reader joins them again. The writers hold no state between calls; they append
 * to the caller's bit writer and finish with an alignment. The reader cuts its input at start
 * codes, parses the pieces with a bounded bit reader and hands its result over only on success.
 */
#include "headers.h"
#include "vlctables.h"

#include <string.h>

namespace
{

bool IsDefaultIntra(const uint8_t* m)
{
    return memcmp(m, mpv::kDefaultIntraMatrix, 64) == 0;
}

// Flat 16 is what a decoder assumes for non-intra blocks until a matrix is sent, so a false result
// means the matrix must go into the header.
bool IsFlat16(const uint8_t* m)
{
    for (int i = 0; i < 64; ++i)
        if (m[i] != 16)
            return false;
    return true;
}

void PutMatrix(MpvBitWriter& bw, const uint8_t* raster)
{
    // Matrices travel in the zigzag order whatever scan the pictures use.
    for (int i = 0; i < 64; ++i)
        bw.Put(raster[mpv::kZigzagScan[i]], 8);
}

// Reads bits MSB first from a byte range; reads past the end give zeros and set the overrun flag.
class BitReader
{
  public:
    BitReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    // At pos_ 10, for instance, the bit comes from byte 1 shifted down by 5. The position moves on
    // past the end as well and the overrun flag stays set, so a parser can read a run of fields
    // and check once afterwards.
    uint32_t Get(int bits)
    {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i) {
            size_t byte = pos_ >> 3;
            uint32_t bit = 0;
            if (byte < n_)
                bit = (p_[byte] >> (7 - (pos_ & 7))) & 1u;
            else
                overrun_ = true;
            v = (v << 1) | bit;
            ++pos_;
        }
        return v;
    }
    bool Overrun() const { return overrun_; }

  private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
    bool overrun_ = false;
};

// Position just after the next start code prefix 00 00 01 at or after from, or count when there is none.
size_t NextStartCode(const uint8_t* b, size_t count, size_t from)
{
    // The bound leaves room for the byte after the prefix: a result below count can be indexed as
    // the start code value, and a prefix that ends the buffer is not reported.
    for (size_t i = from; i + 3 < count; ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1)
            return i + 3;
    return count;
}

} // namespace

// The header counts the rate in units of 400 bit/s, rounded up: 1000100 bit/s gives 2501. The sum
// is made in 64 bits so that rates near the 32-bit limit do not wrap.
uint32_t MpvBitRateValue(const MpvEncoderConfig& c)
{
    // Eighteen one bits are the MPEG-1 mark for a variable rate; MpvConfigFromSequenceHeader tests
    // for the same value.
    if (c.mpeg1 && c.variableRate)
        return 0x3FFFF;
    return (uint32_t)(((uint64_t)c.bitRate + 399) / 400);
}

// The order of the fields is fixed by the stream syntax. The extensions must follow the sequence
// header directly, since a decoder tells MPEG-2 from MPEG-1 by the sequence extension, and user
// data comes after them.
void MpvWriteSequenceHeader(MpvBitWriter& bw, const MpvEncoderConfig& c)
{
    uint32_t rate = MpvBitRateValue(c);
    bool loadIntra = !IsDefaultIntra(c.intraMatrix);
    bool loadNonIntra = !IsFlat16(c.nonIntraMatrix);
    bw.StartCode(kSequenceHeaderCode);
    bw.Put((uint32_t)c.width & 0xFFF, 12);
    bw.Put((uint32_t)c.height & 0xFFF, 12);
    bw.Put((uint32_t)c.aspectRatio, 4);
    bw.Put((uint32_t)c.frameRateCode, 4);
    bw.Put(rate & 0x3FFFF, 18);
    // Marker bit: a fixed one that breaks up runs of zeros, which could otherwise look like a
    // start code.
    bw.Put(1, 1);
    bw.Put((uint32_t)c.vbvBufferSize & 0x3FF, 10);
    bw.Put(0, 1); // constrained_parameters_flag
    bw.Put1(loadIntra);
    if (loadIntra)
        PutMatrix(bw, c.intraMatrix);
    bw.Put1(loadNonIntra);
    if (loadNonIntra)
        PutMatrix(bw, c.nonIntraMatrix);
    if (!c.mpeg1) {
        bw.StartCode(kExtensionStartCode);
        bw.Put(kSequenceExtensionId, 4);
        bw.Put((uint32_t)c.profileLevel, 8);
        bw.Put1(c.progressiveSequence);
        bw.Put(1, 2); // chroma_format 4:2:0
        bw.Put((uint32_t)c.width >> 12, 2);
        bw.Put((uint32_t)c.height >> 12, 2);
        // Upper part of the 30-bit rate. For 120000000 bit/s the value is 300000: 37856 in the 18
        // bits above and 1 here.
        bw.Put(rate >> 18, 12);
        bw.Put(1, 1);
        bw.Put((uint32_t)c.vbvBufferSize >> 10, 8);
        bw.Put(0, 1); // low_delay
        bw.Put(0, 2); // frame_rate_extension_n
        bw.Put(0, 5); // frame_rate_extension_d
        if (c.displayExtension) {
            bw.StartCode(kExtensionStartCode);
            bw.Put(kSequenceDisplayExtensionId, 4);
            bw.Put((uint32_t)c.videoFormat, 3);
            bw.Put1(c.colourDescription);
            if (c.colourDescription) {
                bw.Put((uint32_t)c.colourPrimaries, 8);
                bw.Put((uint32_t)c.transferCharacteristics, 8);
                bw.Put((uint32_t)c.matrixCoefficients, 8);
            }
            bw.Put((uint32_t)c.displayWidth, 14);
            bw.Put(1, 1);
            bw.Put((uint32_t)c.displayHeight, 14);
        }
    }
    if (!c.userData.empty()) {
        bw.StartCode(kUserDataStartCode);
        for (uint8_t b : c.userData)
            bw.Put(b, 8);
    }
    bw.Align();
}

void MpvWriteGroupHeader(MpvBitWriter& bw, const MpvEncoderConfig& c, uint32_t firstFrame, bool closed)
{
    // The time code counts whole frames at the nominal rate (30 for 30000/1001), without dropped frames.
    int num = 30, den = 1;
    MpvFrameRate(c.frameRateCode, &num, &den);
    // Rounding up turns 30000/1001 into 30 and 24000/1001 into 24. Frame 1000 at 30 is then second
    // 33, picture 10.
    uint32_t fps = (uint32_t)((num + den - 1) / den);
    uint32_t pictures = firstFrame % fps;
    uint32_t seconds = firstFrame / fps;
    bw.StartCode(kGroupStartCode);
    bw.Put(0, 1); // drop_frame_flag
    // The hours wrap after a day, which keeps them within their 5 bits.
    bw.Put((seconds / 3600) % 24, 5);
    bw.Put((seconds / 60) % 60, 6);
    bw.Put(1, 1);
    bw.Put(seconds % 60, 6);
    bw.Put(pictures, 6);
    bw.Put1(closed);
    bw.Put(0, 1); // broken_link
    bw.Align();
}

// The fields here and in the extension are written as h gives them, so the caller must fill in all
// four f_codes, also for directions the picture type does not use.
void MpvWritePictureHeader(MpvBitWriter& bw, const MpvEncoderConfig& c, const MpvPictureHeader& h)
{
    bw.StartCode(kPictureStartCode);
    bw.Put((uint32_t)h.temporalReference & 0x3FF, 10);
    // The coded types run from 1 in the order I, P, B, so the enum has to count from 0 in that
    // same order.
    bw.Put((uint32_t)h.type + 1, 3);
    bw.Put(h.vbvDelay & 0xFFFF, 16);
    if (h.type != MPV_PICTURE_I) {
        bw.Put(0, 1); // full_pel_forward_vector
        // MPEG-2 keeps its f_codes in the picture coding extension below, with one each for
        // horizontal and vertical; the old field then holds the fixed value 7.
        bw.Put(c.mpeg1 ? (uint32_t)h.forwardFCode[0] : 7u, 3);
    }
    if (h.type == MPV_PICTURE_B) {
        bw.Put(0, 1);
        bw.Put(c.mpeg1 ? (uint32_t)h.backwardFCode[0] : 7u, 3);
    }
    bw.Put(0, 1); // extra_bit_picture
    if (!c.mpeg1) {
        bw.StartCode(kExtensionStartCode);
        bw.Put(kPictureCodingExtensionId, 4);
        bw.Put((uint32_t)h.forwardFCode[0], 4);
        bw.Put((uint32_t)h.forwardFCode[1], 4);
        bw.Put((uint32_t)h.backwardFCode[0], 4);
        bw.Put((uint32_t)h.backwardFCode[1], 4);
        bw.Put((uint32_t)c.intraDcPrecision, 2);
        bw.Put(3, 2); // frame picture
        bw.Put1(c.topFieldFirst);
        bw.Put1(h.flags.framePredFrameDct);
        bw.Put1(h.flags.concealmentMotionVectors);
        bw.Put1(h.flags.qScaleType);
        bw.Put1(h.flags.intraVlcFormat);
        bw.Put1(h.flags.alternateScan);
        bw.Put1(c.repeatFirstField);
        bw.Put1(c.progressiveFrame); // chroma_420_type follows progressive_frame
        bw.Put1(c.progressiveFrame);
        bw.Put(0, 1); // composite_display_flag
    }
    bw.Align();
}

// Fields that the headers do not carry keep the values passed in through config. Any error returns
// before the final assignment, so a failed call leaves the caller's configuration unchanged.
MpvResult MpvConfigFromSequenceHeader(const uint8_t* bytes, size_t count, MpvEncoderConfig* config)
{
    if (!bytes || !config)
        return MPV_ERR_ARG;
    MpvEncoderConfig c = *config;
    bool haveSequence = false, haveExtension = false;
    uint32_t rateLow = 0, rateHigh = 0, vbvLow = 0, vbvHigh = 0;
    int widthLow = 0, heightLow = 0, widthHigh = 0, heightHigh = 0;
    c.userData.clear();
    c.displayExtension = false;
    for (size_t at = NextStartCode(bytes, count, 0); at < count;) {
        uint8_t code = bytes[at];
        size_t next = NextStartCode(bytes, count, at + 1);
        // A following start code was found 3 bytes past the beginning of its prefix, so those
        // bytes are taken off to end this piece. The search began after the code byte, hence end
        // is never below at + 1.
        size_t end = next < count ? next - 3 : count;
        // The reader sees just the payload of this piece; a truncated header sets the overrun flag
        // instead of taking bits from the next one.
        BitReader br(bytes + at + 1, end - at - 1);
        if (code == kSequenceHeaderCode) {
            if (haveSequence)
                break; // a second sequence header belongs to a later part of a stream
            haveSequence = true;
            widthLow = (int)br.Get(12);
            heightLow = (int)br.Get(12);
            c.aspectRatio = (int)br.Get(4);
            c.frameRateCode = (int)br.Get(4);
            rateLow = br.Get(18);
            if (br.Get(1) != 1)
                return MPV_ERR_HEADER;
            vbvLow = br.Get(10);
            br.Get(1);
            uint8_t zigzag[64];
            if (br.Get(1)) {
                for (int i = 0; i < 64; ++i)
                    zigzag[i] = (uint8_t)br.Get(8);
                // Undoes PutMatrix: entry i of the stream goes to the raster position that the
                // zigzag scan names.
                for (int i = 0; i < 64; ++i)
                    c.intraMatrix[mpv::kZigzagScan[i]] = zigzag[i];
            }
            if (br.Get(1)) {
                for (int i = 0; i < 64; ++i)
                    zigzag[i] = (uint8_t)br.Get(8);
                for (int i = 0; i < 64; ++i)
                    c.nonIntraMatrix[mpv::kZigzagScan[i]] = zigzag[i];
            }
            if (br.Overrun())
                return MPV_ERR_HEADER;
        } else if (code == kExtensionStartCode && haveSequence) {
            // Extensions with other identifiers are passed over after these 4 bits.
            uint32_t id = br.Get(4);
            if (id == kSequenceExtensionId) {
                haveExtension = true;
                c.profileLevel = (int)br.Get(8);
                c.progressiveSequence = br.Get(1) != 0;
                if (br.Get(2) != 1)
                    return MPV_ERR_HEADER; // only 4:2:0 is coded
                widthHigh = (int)br.Get(2);
                heightHigh = (int)br.Get(2);
                rateHigh = br.Get(12);
                br.Get(1);
                vbvHigh = br.Get(8);
                br.Get(1);
                uint32_t extN = br.Get(2), extD = br.Get(5);
                if (extN != 0 || extD != 0)
                    return MPV_ERR_HEADER; // frame rates other than the code's are not coded
            } else if (id == kSequenceDisplayExtensionId) {
                c.displayExtension = true;
                c.videoFormat = (int)br.Get(3);
                c.colourDescription = br.Get(1) != 0;
                if (c.colourDescription) {
                    c.colourPrimaries = (int)br.Get(8);
                    c.transferCharacteristics = (int)br.Get(8);
                    c.matrixCoefficients = (int)br.Get(8);
                }
                c.displayWidth = (int)br.Get(14);
                br.Get(1);
                c.displayHeight = (int)br.Get(14);
            }
            if (br.Overrun())
                return MPV_ERR_HEADER;
        } else if (code == kUserDataStartCode && haveSequence) {
            // Zero bytes before the next start code are stuffing, not user data.
            size_t last = end;
            // The code byte at position at is the lower limit, so a payload of zeros alone gives
            // empty user data.
            while (last > at + 1 && bytes[last - 1] == 0)
                --last;
            c.userData.assign(bytes + at + 1, bytes + last);
        } else if (haveSequence) {
            break; // a group or picture: the sequence header is complete
        }
        at = next;
    }
    if (!haveSequence)
        return MPV_ERR_HEADER;
    // Without a sequence extension the stream is MPEG-1, and the high parts of the split fields
    // are still zero.
    c.mpeg1 = !haveExtension;
    c.width = (widthHigh << 12) | widthLow;
    c.height = (heightHigh << 12) | heightLow;
    c.vbvBufferSize = (int)((vbvHigh << 10) | vbvLow);
    uint32_t rate = (rateHigh << 18) | rateLow;
    if (c.mpeg1 && rate == 0x3FFFF)
        c.variableRate = true;
    else
        c.bitRate = (uint32_t)((uint64_t)rate * 400 > 0xFFFFFFFFull ? 0xFFFFFFFFull : (uint64_t)rate * 400);
    if (c.mpeg1) {
        // MPEG-1 has no interlaced coding and no display extension, so these settings are forced
        // whatever the caller passed in.
        c.progressiveSequence = true;
        c.progressiveFrame = true;
        c.displayExtension = false;
    }
    *config = c;
    return MPV_OK;
}
