// The encoder's public face, its configuration rules, and the order of pictures: groups of N pictures opened
// by an intra picture (each group behind its own sequence header), anchors every M pictures and the B
// pictures between them coded after the anchor that follows them.
#include "encoder.h"

#include <malloc.h>
#include <string.h>

namespace
{

// Indexed directly by frame_rate_code; row 0 only fills the gap left by the forbidden code 0.
const int kFrameRates[9][2] = {
    {0, 1}, {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1},
};

// Looks for 00 00 01, which a decoder would take as the end of the user data and the start of a
// new unit. Writing the bound as i + 2 < size keeps vectors shorter than three bytes from wrapping
// the unsigned arithmetic.
bool HasStartCodePrefix(const std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i + 2 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1)
            return true;
    return false;
}

bool MatrixValid(const uint8_t* m)
{
    for (int i = 0; i < 64; ++i)
        if (m[i] == 0)
            return false;
    return true;
}

} // namespace

// On a bad code the outputs are left untouched.
bool MpvFrameRate(int frameRateCode, int* numerator, int* denominator)
{
    if (frameRateCode < 1 || frameRateCode > 8)
        return false;
    *numerator = kFrameRates[frameRateCode][0];
    *denominator = kFrameRates[frameRateCode][1];
    return true;
}

void MpvDefaultConfig(MpvEncoderConfig* c)
{
    *c = MpvEncoderConfig();
    c->mpeg1 = false;
    c->width = 720;
    c->height = 480;
    c->aspectRatio = 2;
    c->frameRateCode = 4;
    c->bitRate = 4000000;
    c->variableRate = false;
    // 112 x 16384 = 1835008 bits.
    c->vbvBufferSize = 112;
    c->gopSize = 15;
    c->anchorDistance = 1;
    c->profileLevel = 0x48;
    c->progressiveSequence = false;
    c->progressiveFrame = false;
    c->topFieldFirst = true;
    c->repeatFirstField = false;
    c->intraDcPrecision = 0;
    for (int t = 0; t < 3; ++t) {
        c->flags[t].framePredFrameDct = false;
        c->flags[t].concealmentMotionVectors = false;
        c->flags[t].qScaleType = true;
        c->flags[t].intraVlcFormat = true;
        c->flags[t].alternateScan = false;
        // The windows stay just inside what the f_codes can express: f_code 4 reaches about 64
        // samples either way, f_code 3 about 32. Widening a window means raising its f_code too.
        c->forward[t] = {4, 4, 63, 63};
        c->backward[t] = {3, 3, 31, 31};
        c->vbrQuantiser[t] = 0;
    }
    // Entries 1 and 2 serve the B pictures, so only entry 0, for P pictures, keeps the wide window
    // set in the loop.
    c->forward[1] = c->forward[2] = {3, 3, 31, 31};
    memcpy(c->intraMatrix, mpv::kDefaultIntraMatrix, 64);
    memset(c->nonIntraMatrix, 16, 64);
    c->displayExtension = false;
    c->videoFormat = 2;
    c->colourDescription = true;
    c->colourPrimaries = 5;
    c->transferCharacteristics = 5;
    c->matrixCoefficients = 4;
    c->displayWidth = 720;
    c->displayHeight = 480;
    c->kernels = MPV_KERNELS_AUTO;
}

MpvResult MpvCheckConfig(const MpvEncoderConfig& c, const char** field)
{
    const char* bad = nullptr;
    // Macroblocks with the rows rounded up to an even number, the larger of the two layouts Open
    // can choose. It feeds the buffer minimum below: 720 x 480 gives 45 x 15 x 2 = 1350
    // macroblocks, so 1350 x 136 + 32768 = 216368 bits, and vbvBufferSize must be at least 14.
    const int mbCount = ((c.width + 15) / 16) * ((c.height + 31) / 32) * 2;
    const int maxFCode = c.mpeg1 ? 7 : 9;
    // The chain names the first field that fails. The MPEG-1 rate ceiling, 104857200, is the
    // 18-bit maximum 0x3FFFF times 400 bit/s. The intra matrix must begin with 8, as the standards
    // demand.
    if (c.width < 16 || c.width > 720 || (c.width & 1))
        bad = "width";
    else if (c.height < 16 || c.height > 576 || (c.height & 1))
        bad = "height";
    else if (c.aspectRatio < 1 || c.aspectRatio > (c.mpeg1 ? 14 : 4))
        bad = "aspectRatio";
    else if (c.frameRateCode < 1 || c.frameRateCode > 8)
        bad = "frameRateCode";
    else if (c.bitRate < 16000 || (c.mpeg1 && c.bitRate > 104857200u))
        bad = "bitRate";
    else if (c.vbvBufferSize < 1 || c.vbvBufferSize > (c.mpeg1 ? 1023 : 262143) ||
             (double)c.vbvBufferSize * 16384.0 < mbCount * 136.0 + 32768.0)
        bad = "vbvBufferSize"; // too small for even the coarsest intra picture
    else if (c.gopSize < 1 || c.gopSize > 1023)
        bad = "gopSize";
    else if (c.anchorDistance < 1 || c.anchorDistance > 3 || c.anchorDistance > c.gopSize)
        bad = "anchorDistance";
    else if (c.profileLevel < 0 || c.profileLevel > 255)
        bad = "profileLevel";
    else if (c.intraDcPrecision < 0 || c.intraDcPrecision > 3)
        bad = "intraDcPrecision";
    else if (!MatrixValid(c.intraMatrix) || c.intraMatrix[0] != 8)
        bad = "intraMatrix";
    else if (!MatrixValid(c.nonIntraMatrix))
        bad = "nonIntraMatrix";
    else if (HasStartCodePrefix(c.userData))
        bad = "userData";
    else if (c.videoFormat < 0 || c.videoFormat > 7 || c.displayWidth < 0 || c.displayWidth > 16383 ||
             c.displayHeight < 0 || c.displayHeight > 16383 || c.colourPrimaries < 0 || c.colourPrimaries > 255 ||
             c.transferCharacteristics < 0 || c.transferCharacteristics > 255 || c.matrixCoefficients < 0 ||
             c.matrixCoefficients > 255)
        bad = "displayExtension";
    // Skipped once a field has failed, so the earlier name survives. All three entries are checked
    // in both directions, even with anchorDistance 1, so entries that no picture will use must
    // still hold legal values.
    for (int t = 0; t < 3 && !bad; ++t) {
        const MpvMotionRange* ranges[2] = {&c.forward[t], &c.backward[t]};
        for (const MpvMotionRange* r : ranges) {
            if (r->horFCode < 1 || r->horFCode > maxFCode || r->vertFCode < 1 || r->vertFCode > maxFCode)
                bad = "fCode";
            else if (r->searchWidth < 0 || r->searchHeight < 0)
                bad = "searchRange";
        }
        if (c.vbrQuantiser[t] < 0 || c.vbrQuantiser[t] > 31)
            bad = "vbrQuantiser";
    }
    // The caller may pass null; on success the name is an empty string, not null.
    if (field)
        *field = bad ? bad : "";
    return bad ? MPV_ERR_CONFIG : MPV_OK;
}

void MpvFrame::Allocate(int codedWidth, int codedHeight)
{
    // 16-byte aligned planes with room past the end for the vector loads of the last row.
    const size_t ySize = (size_t)codedWidth * codedHeight;
    const size_t cSize = ySize / 4;
    // The 3 x 64 spare bytes cover up to 15 for aligning the base and the two 32-byte gaps between
    // planes, leaving at least 113 past the end of cr.
    mem.assign(ySize + 2 * cSize + 3 * 64, 0);
    uint8_t* base = mem.data();
    // Moves up to the next multiple of 16: an address ending in 8 gains 8, an aligned one gains 0.
    // The planes then point into mem, so reassigning mem invalidates them.
    base += (16 - ((uintptr_t)base & 15)) & 15;
    yStride = codedWidth;
    cStride = codedWidth / 2;
    y = base;
    cb = y + ySize + 32;
    cr = cb + cSize + 32;
}

// Starts a fresh stream, also after Flush or on an encoder already open. A rejected configuration
// returns before anything is changed, so a stream in progress stays as it was. The steps below
// depend on order: cfg is settled first, then the coded size, then the tables, frames and rate
// control derived from them.
MpvResult MpvEncoderImpl::Open(const MpvEncoderConfig& config)
{
    const char* field = nullptr;
    if (MpvCheckConfig(config, &field) != MPV_OK)
        return MPV_ERR_CONFIG;
    cfg = config;
    // What the chosen stream type and picture kind imply, made explicit once.
    if (cfg.mpeg1) {
        cfg.progressiveSequence = cfg.progressiveFrame = true;
        cfg.intraDcPrecision = 0;
        cfg.displayExtension = false;
        cfg.topFieldFirst = cfg.repeatFirstField = false;
        for (MpvCodingFlags& f : cfg.flags) {
            f.framePredFrameDct = true;
            f.concealmentMotionVectors = f.qScaleType = f.intraVlcFormat = f.alternateScan = false;
        }
    }
    // The implications run in sequence: a progressive sequence forces progressive frames, and
    // these force frame prediction and frame DCT for every picture type. Interlaced frames may not
    // repeat a field, and a progressive sequence may set topFieldFirst only together with
    // repeatFirstField.
    if (cfg.progressiveSequence)
        cfg.progressiveFrame = true;
    if (cfg.progressiveFrame) {
        for (MpvCodingFlags& f : cfg.flags)
            f.framePredFrameDct = true;
    } else {
        cfg.repeatFirstField = false;
    }
    if (cfg.progressiveSequence && !cfg.repeatFirstField)
        cfg.topFieldFirst = false;

    tables = &MpvGetTables();
    // Inverts the scan tables, giving the scan position of each raster position.
    for (int i = 0; i < 64; ++i) {
        zigzagPosition_[mpv::kZigzagScan[i]] = (uint8_t)i;
        alternatePosition_[mpv::kAlternateScan[i]] = (uint8_t)i;
    }
    // Asking for SSE2 on a processor without it falls back to the plain kernels instead of
    // failing; UsesSse2 reports the outcome.
    sse2_ = cfg.kernels == MPV_KERNELS_SSE2 || (cfg.kernels == MPV_KERNELS_AUTO && MpvSse2Available());
    if (cfg.kernels == MPV_KERNELS_SSE2 && !MpvSse2Available())
        sse2_ = false;
    k = sse2_ ? &kMpvSse2Kernels : &kMpvPlainKernels;

    mbWidth_ = (cfg.width + 15) / 16;
    // Unless the sequence is progressive, the row count must be even so that each field has whole
    // macroblocks. A height of 496 gives 31 rows when progressive and 32 otherwise.
    mbHeight_ = cfg.progressiveSequence ? (cfg.height + 15) / 16 : 2 * ((cfg.height + 31) / 32);
    codedWidth_ = mbWidth_ * 16;
    codedHeight_ = mbHeight_ * 16;
    int num = 30000, den = 1001;
    MpvFrameRate(cfg.frameRateCode, &num, &den);
    pictureRate_ = (double)num / den;

    BuildQuantTables();
    // The free and waiting lists hold bare pointers to frames kept in sources_, so all three are
    // emptied together. Old frames could not be reused anyway, as the coded size may have changed.
    sources_.clear();
    freeSources_.clear();
    waiting_.clear();
    anchors_[0].Allocate(codedWidth_, codedHeight_);
    anchors_[1].Allocate(codedWidth_, codedHeight_);
    // Null marks that no anchor exists yet: the first picture then has no forward reference and
    // LatestReconstruction returns false.
    olderAnchor_ = newerAnchor_ = nullptr;
    nextDisplay_ = 0;
    groupFirstDisplay_ = 0;
    groupCount_ = 0;
    flushed_ = false;
    mvCurrent_.assign((size_t)mbWidth_ * mbHeight_ * 2, MpvVector{0, 0});
    mvPrevious_ = mvCurrent_;
    rc_.Init(cfg, mbWidth_ * mbHeight_, pictureRate_);
    counters = MpvCounters();
    // Starts at the maximum so that the first picture's level replaces it.
    counters.vbvMinBits = INT64_MAX;
    open = true;
    return MPV_OK;
}

// Fills one table per quantiser code for the linear (nl 0) and non-linear (nl 1) scales, at index
// nl x 32 + code. Code 0 is not a legal code, so entries 0 and 32 are never filled and must not be
// read.
void MpvEncoderImpl::BuildQuantTables()
{
    intraQuant_.reset(new MpvQuantTable[64]);
    interQuant_.reset(new MpvQuantTable[64]);
    // The largest level magnitude each standard's escape code can carry.
    const int16_t maxLevel = cfg.mpeg1 ? 255 : 2047;
    for (int nl = 0; nl < 2; ++nl) {
        for (int code = 1; code < 32; ++code) {
            const int qs = QuantiserScale(code, nl != 0);
            MpvQuantTable& qi = intraQuant_[nl * 32 + code];
            MpvQuantTable& qn = interQuant_[nl * 32 + code];
            uint32_t maxRecip = 0;
            for (int i = 0; i < 64; ++i) {
                // Intra levels round a little toward zero; non-intra ones are truncated, which leaves the
                // dead zone around zero that makes most of a predicted block vanish.
                const int di = cfg.intraMatrix[i] * qs, dn = cfg.nonIntraMatrix[i] * qs;
                // The reciprocal is rounded up so that exact multiples are not lost: for a divisor
                // of 48, 48 x 1366 >> 16 is 1, while 1365 would give 0. The separate branch for
                // small divisors keeps the value within 16 bits, since 65536 would not fit.
                qi.recip[i] = (uint16_t)(di <= 2 ? 32768 : (65536 + di - 1) / di);
                // Three eighths of a divisor moves the rounding point to five eighths. With a
                // divisor of 64 the bias is 24: |F| = 2 gives (32 + 24) / 64, level 0, and |F| = 3
                // gives (48 + 24) / 64, level 1.
                qi.bias[i] = (uint16_t)(di * 3 / 8);
                qn.recip[i] = (uint16_t)(dn <= 2 ? 32768 : (65536 + dn - 1) / dn);
                qn.bias[i] = 0;
                if (qn.recip[i] > maxRecip)
                    maxRecip = qn.recip[i];
            }
            qi.recip[0] = qi.bias[0] = 0;
            for (int i = 0; i < 8; ++i)
                qi.maxLevel[i] = qn.maxLevel[i] = maxLevel;
            // (16 x (SAD / 4 + 1)) x recip < 65536 for every coefficient (the +1 covers the transform's
            // rounding).
            int limit = ((int)(65536 / maxRecip) - 16) / 4;
            // A block whose SAD is below this value quantises to all zeros. With weights of 16 and
            // a scale of 8 the divisor is 128 and recip 512, so the limit is (128 - 16) / 4 = 28.
            // Fine quantisers give zero or less, clamped to 0 so that no block qualifies.
            minInterDivisor_[nl * 32 + code] = (uint32_t)(limit > 0 ? limit : 0);
        }
    }
}

// Reuses a released frame before allocating another, so the pool settles at no more than
// anchorDistance frames. A reused frame still holds its old picture; CopyIn overwrites the whole
// coded area.
MpvFrame* MpvEncoderImpl::TakeFreeSource()
{
    if (freeSources_.empty()) {
        sources_.emplace_back(new MpvFrame);
        sources_.back()->Allocate(codedWidth_, codedHeight_);
        return sources_.back().get();
    }
    MpvFrame* f = freeSources_.back();
    freeSources_.pop_back();
    return f;
}

void MpvEncoderImpl::ReleaseSource(MpvFrame* f)
{
    freeSources_.push_back(f);
}

void MpvEncoderImpl::CopyIn(const MpvPlanes& p, MpvFrame* f)
{
    // The real picture, then its last column and row repeated out to whole macroblocks.
    struct Plane {
        const uint8_t* src;
        int srcStride, w, h;
        uint8_t* dst;
        int dstStride, codedW, codedH;
    };
    const int cw = (cfg.width + 1) / 2, ch = (cfg.height + 1) / 2;
    const Plane planes[3] = {
        {p.y, p.yStride, cfg.width, cfg.height, f->y, f->yStride, codedWidth_, codedHeight_},
        {p.cb, p.cStride, cw, ch, f->cb, f->cStride, codedWidth_ / 2, codedHeight_ / 2},
        {p.cr, p.cStride, cw, ch, f->cr, f->cStride, codedWidth_ / 2, codedHeight_ / 2},
    };
    for (const Plane& pl : planes) {
        for (int y = 0; y < pl.h; ++y) {
            uint8_t* d = pl.dst + y * pl.dstStride;
            memcpy(d, pl.src + (size_t)y * pl.srcStride, (size_t)pl.w);
            if (pl.codedW > pl.w)
                memset(d + pl.w, d[pl.w - 1], (size_t)(pl.codedW - pl.w));
        }
        // Copies from the destination's last real row, already widened above, so the bottom right
        // corner is filled too.
        for (int y = pl.h; y < pl.codedH; ++y)
            memcpy(pl.dst + y * pl.dstStride, pl.dst + (pl.h - 1) * pl.dstStride, (size_t)pl.codedW);
    }
}

MpvPictureType MpvEncoderImpl::TypeFor(int display) const
{
    int pos = display % cfg.gopSize;
    if (pos == 0)
        return MPV_PICTURE_I;
    if (cfg.anchorDistance > 1 && pos % cfg.anchorDistance != 0)
        return MPV_PICTURE_B;
    return MPV_PICTURE_P;
}

// Counts the P and B pictures among the N - 1 positions after the intra picture: N 15 with M 3
// gives 4 P and 10 B.
void MpvEncoderImpl::StartGroupAccounting(int firstAnchor)
{
    int p = 0, b = 0;
    for (int i = 1; i < cfg.gopSize; ++i) {
        MpvPictureType t = TypeFor(firstAnchor + i);
        if (t == MPV_PICTURE_P)
            ++p;
        else if (t == MPV_PICTURE_B)
            ++b;
    }
    rc_.StartGroup(cfg.gopSize, p, b);
}

// Codes the anchor first and then the B pictures held in waiting_, since they predict from it as
// well as from the anchor before.
void MpvEncoderImpl::CodeAnchorAndWaiting(MpvFrame* anchor, MpvPictureType type, std::vector<uint8_t>* out)
{
    bool groupStart = type == MPV_PICTURE_I;
    if (groupStart) {
        bool closed = waiting_.empty();
        groupFirstDisplay_ = closed ? anchor->display : waiting_.front()->display;
        groupClosed_ = closed;
        StartGroupAccounting(anchor->display);
    }
    // Overwrites the older anchor, which is no longer needed because the B pictures between the
    // old pair are already coded. The newer one must survive as this picture's forward reference.
    MpvFrame* recon = (newerAnchor_ == &anchors_[0]) ? &anchors_[1] : &anchors_[0];
    Job job;
    job.type = type;
    job.source = anchor;
    job.forward = newerAnchor_;
    job.backward = nullptr;
    job.recon = recon;
    job.temporalReference = anchor->display - groupFirstDisplay_;
    job.motionEntry = 0;
    CodeAndEmit(job, groupStart, out);
    // Shifted only after the anchor is coded, so that the loop below finds the anchors on either
    // side of its B pictures.
    olderAnchor_ = newerAnchor_;
    newerAnchor_ = recon;
    anchorDisplay_[0] = anchorDisplay_[1];
    anchorDisplay_[1] = anchor->display;
    recon->display = anchor->display;
    ReleaseSource(anchor);

    for (MpvFrame* f : waiting_) {
        Job b;
        b.type = MPV_PICTURE_B;
        b.source = f;
        b.forward = olderAnchor_;
        b.backward = newerAnchor_;
        // Nothing predicts from a B picture, so no reconstruction is kept.
        b.recon = nullptr;
        b.temporalReference = f->display - groupFirstDisplay_;
        // Distance from the earlier anchor, which selects the motion range: between anchors 12 and
        // 15, picture 13 uses entry 1 and picture 14 entry 2.
        int entry = f->display - anchorDisplay_[0];
        b.motionEntry = entry < 1 ? 1 : (entry > 2 ? 2 : entry);
        CodeAndEmit(b, false, out);
        ReleaseSource(f);
    }
    waiting_.clear();
}

// Codes one picture into pictureBits_, up to three times, and appends only the last attempt to
// *out.
void MpvEncoderImpl::CodeAndEmit(const Job& job, bool groupStart, std::vector<uint8_t>* out)
{
    // Saved because an attempt changes both the rate control and the counters, and a repeat must
    // start from the same state.
    const MpvRateControl rcBefore = rc_;
    const MpvCounters countersBefore = counters;
    double scale = 1.0;
    bool economised = false;
    double avgQuant = 2.0;
    for (int attempt = 0;; ++attempt) {
        pictureBits_.clear();
        MpvBitWriter bw(&pictureBits_);
        if (groupStart) {
            MpvWriteSequenceHeader(bw, cfg);
            MpvWriteGroupHeader(bw, cfg, (uint32_t)groupFirstDisplay_, groupClosed_);
        }
        CodePicture(job, scale, &pictureBits_, &economised, &avgQuant);
        // Coding again helps only while the quantiser has room to grow.
        const double maxScale = (cfg.mpeg1 || !cfg.flags[job.type].qScaleType) ? 62.0 : 112.0;
        // Gives up after the third attempt, at scale 1.75 x 1.75 = 3.0625, or once the average
        // quantiser passes 80 percent of the largest scale: 49.6 on the linear scale, 89.6 on the
        // non-linear one.
        if (!economised || attempt == 2 || avgQuant > 0.8 * maxScale)
            break;
        // The picture ran out of room in the decoder's buffer part way: code it again, coarser throughout.
        rc_ = rcBefore;
        // Restoring also removes the increment of an earlier retry, so a picture coded three times
        // still counts once in recodedPictures.
        counters = countersBefore;
        ++counters.recodedPictures;
        scale *= 1.75;
    }
    // Includes the sequence and group headers when the picture opens a group.
    const double bits = (double)pictureBits_.size() * 8;
    // Read before EndPicture, which books the picture into the buffer model.
    const double level = rc_.BufferBits() - bits;
    if (level < (double)counters.vbvMinBits)
        counters.vbvMinBits = (int64_t)level;
    if (level < 0)
        ++counters.vbvUnderflows;
    uint64_t stuffing = rc_.EndPicture(job.type, bits, avgQuant);
    out->insert(out->end(), pictureBits_.begin(), pictureBits_.end());
    // Zero bytes are legal padding ahead of the next start code, so decoders skip them.
    out->insert(out->end(), (size_t)(stuffing / 8), (uint8_t)0);
    counters.bytes += pictureBits_.size() + stuffing / 8;
    counters.stuffingBytes += stuffing / 8;
    ++counters.pictures[job.type];
    if (groupStart)
        ++counters.groups;
    // This picture's vectors become the previous ones for the next picture coded; both arrays have
    // the same size, so swapping avoids a copy.
    mvPrevious_.swap(mvCurrent_);
}

MpvResult MpvEncoderImpl::Encode(const MpvPlanes& picture, std::vector<uint8_t>* out)
{
    if (!open || flushed_)
        return MPV_ERR_STATE;
    // The stride test also refuses negative strides, so bottom-up pictures cannot be passed.
    if (!out || !picture.y || !picture.cb || !picture.cr || picture.yStride < cfg.width ||
        picture.cStride < (cfg.width + 1) / 2)
        return MPV_ERR_ARG;
    MpvFrame* f = TakeFreeSource();
    CopyIn(picture, f);
    // Numbered only once the arguments have passed, so a refused call leaves no gap in the display
    // order.
    f->display = nextDisplay_++;
    MpvPictureType type = TypeFor(f->display);
    if (type == MPV_PICTURE_B) {
        // The samples were copied in, so the caller may reuse its planes although nothing has been
        // coded yet.
        waiting_.push_back(f);
        return MPV_OK;
    }
    CodeAnchorAndWaiting(f, type, out);
    return MPV_OK;
}

MpvResult MpvEncoderImpl::Flush(std::vector<uint8_t>* out)
{
    if (!open || flushed_)
        return MPV_ERR_STATE;
    if (!out)
        return MPV_ERR_ARG;
    if (!waiting_.empty()) {
        // No anchor follows the last pictures: the last of them becomes one.
        MpvFrame* last = waiting_.back();
        // Removed from the list first, or it would be coded again as a B picture. If pictures 4
        // and 5 wait behind anchor 3, 5 becomes a P picture and 4 is coded between them.
        waiting_.pop_back();
        CodeAnchorAndWaiting(last, MPV_PICTURE_P, out);
    }
    // A stream without pictures gets no end code. The 4 bytes are the start code prefix and its
    // code byte.
    if (counters.bytes > 0) {
        MpvBitWriter bw(out);
        bw.StartCode(kSequenceEndCode);
        counters.bytes += 4;
    }
    flushed_ = true;
    return MPV_OK;
}

MpvEncoder::MpvEncoder() : impl_(new MpvEncoderImpl) {}

MpvEncoder::~MpvEncoder()
{
    delete impl_;
}

MpvResult MpvEncoder::Open(const MpvEncoderConfig& config)
{
    return impl_->Open(config);
}

MpvResult MpvEncoder::EncodePicture(const MpvPlanes& picture, std::vector<uint8_t>* out)
{
    return impl_->Encode(picture, out);
}

MpvResult MpvEncoder::Flush(std::vector<uint8_t>* out)
{
    return impl_->Flush(out);
}

// Only marks the encoder closed: frames and counters remain until the next Open or destruction, so
// Counters can still be read.
void MpvEncoder::Close()
{
    impl_->open = false;
}

// The planes point into the encoder's own buffers. They hold through the next anchor, which goes
// to the other buffer, and are overwritten by the one after that; Open also invalidates them.
bool MpvEncoder::LatestReconstruction(MpvPlanes* planes, int* display) const
{
    const MpvFrame* f = impl_->newerAnchor_;
    if (!impl_->open || !f || !planes || !display)
        return false;
    *planes = {f->y, f->cb, f->cr, f->yStride, f->cStride};
    *display = f->display;
    return true;
}

bool MpvEncoder::IsOpen() const
{
    return impl_->open;
}

bool MpvEncoder::UsesSse2() const
{
    return impl_->open && impl_->k == &kMpvSse2Kernels;
}

// A live reference: the values change with each coded picture and are reset by Open.
const MpvCounters& MpvEncoder::Counters() const
{
    return impl_->counters;
}
