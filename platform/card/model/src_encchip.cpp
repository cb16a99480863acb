/*
 * Models the encoder half of the card: it turns 16-bit header and parameter words into settings
 * for an MPEG video encoder and runs that encoder. EncChipSettings lays the words over the
 * built-in settings, then swaps refused groups for built-in ones until the encoder's check passes,
 * noting each change. Configure opens the encoder with the result; after that FeedPicture appends
 * coded bytes to out_, TakeBytes drains them and Finish adds what the encoder still held. Bytes
 * not yet taken outlive Finish but not Configure or Reset. The methods of EncoderChip share its
 * state under lock_.
 */
#include "card/encchip.h"
#include "card/cardtrace.h"
#include "mpvtables/mpvtables.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace
{

// Where the parameter block keeps what the encoder needs. Words from R on follow the motion words, whose
// number depends on M: R = 28 + 2 x (M - 1).
enum {
    // Example for M = 3: R is 28 + 2 * 2 = 32, so the B words are 28 to 31, the intra matrix 50 to
    // 81, the non-intra matrix 82 to 113, the picture flags word 120 and the quantisers 136 to
    // 138.
    PAR_N = 6,
    PAR_M = 7,
    PAR_FORMAT = 19,        // bit 14 MPEG-1, bit 11 variable rate
    PAR_CODING = 21,        // picture coding words of I, P and B pictures
    PAR_P_SEARCH = 26,      // search-range codes of P pictures
    PAR_P_FCODE = 27,       // f_codes of P pictures
    PAR_B_FIRST = 28,       // two words per B picture of the group: search codes, f_codes
    PAR_R_FIXED = 28,       // R when M is 1
    R_INTRA_MATRIX = 18,    // 32 words, zigzag order, two entries a word
    R_NON_INTRA_MATRIX = 50,
    R_PICTURE_FLAGS = 88,   // bit 3 repeat_first_field, bit 2 progressive_frame
    R_VBR_QUANTISERS = 104, // three words 0x3C00 | q at variable rate
};

enum {
    // Masks for the words above: FORMAT_ for PAR_FORMAT, CODING_ for the three words from
    // PAR_CODING on and PICTURE_ for R_PICTURE_FLAGS.
    FORMAT_MPEG1 = 0x4000,
    FORMAT_VBR = 0x0800,
    CODING_TOP_FIELD_FIRST = 0x8000,
    CODING_CONCEALMENT = 0x2000,
    CODING_Q_SCALE_TYPE = 0x0400,
    // A shift, unlike its neighbours: the precision is the two-bit number in bits 8 and 9.
    CODING_DC_PRECISION_SHIFT = 8,
    CODING_ALTERNATE_SCAN = 0x0080,
    CODING_INTRA_VLC = 0x0040,
    CODING_FRAME_PRED_FRAME_DCT = 0x0020,
    PICTURE_REPEAT_FIRST_FIELD = 0x0008,
    PICTURE_PROGRESSIVE_FRAME = 0x0004,
};


// Collects one line for each setting that could not be used as loaded. The count goes up even when
// lines is null, so a caller can ask for the number alone.
class Notes
{
  public:
    explicit Notes(std::vector<std::string>* lines) : lines_(lines) {}
    void Add(const char* format, ...)
    {
        char text[200];
        va_list args;
        va_start(args, format);
        // Longer lines are cut to 199 characters and stay terminated.
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        ++count_;
        if (lines_)
            lines_->push_back(text);
    }
    int Count() const { return count_; }

  private:
    std::vector<std::string>* lines_;
    int count_ = 0;
};

// The search window a range code stands for: 3 at least 32 samples, 2 at least 16, 1 at least 8, else less.
int SearchOfCode(int code)
{
    // Codes 0 to 3 give 7, 15, 31 and 63. Masking here lets callers pass a shifted word with other
    // bits still above the code.
    return (8 << (code & 3)) - 1;
}

// Undoes the zigzag order, high byte first: word 0 fills raster places 0 and 1, word 1 places 8
// and 16. Reads 32 words, so the caller must have checked that they are there.
void ReadMatrix(const WORD* words, uint8_t* raster)
{
    for (int j = 0; j < 32; ++j) {
        raster[mpv::kZigzagScan[2 * j]] = (uint8_t)(words[j] >> 8);
        raster[mpv::kZigzagScan[2 * j + 1]] = (uint8_t)words[j];
    }
}

// In the sequence extension the frame-rate extension (n and d, the low 7 bits of its sixth byte) and the
// chroma format (bits 2 and 1 of its second byte) are values the encoder cannot code other than as 0 and
// 4:2:0: they are put to those values here, each change noted.
void PatchSequenceExtension(std::vector<uint8_t>& b, Notes& notes)
{
    // Ten bytes are the four of the start code and the six of the extension read below; a shorter
    // header is left as it is.
    for (size_t i = 0; i + 10 <= b.size(); ++i) {
        // The start code 00 00 01 B5 opens every kind of extension; the identifier 1 in the next
        // four bits picks the sequence extension. Only the first one found is patched.
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1 || b[i + 3] != 0xB5 || (b[i + 4] >> 4) != 1)
            continue;
        uint8_t* e = &b[i + 4];
        int chroma = (e[1] >> 1) & 3;
        if (chroma != 1) {
            notes.Add("header chroma format %d cannot be coded: built-in 4:2:0 (1)", chroma);
            // Only bits 2 and 1 change: 4:2:2 in a byte 0x44 becomes 0x42.
            e[1] = (uint8_t)((e[1] & ~0x06) | 0x02);
        }
        int n = (e[5] >> 5) & 3, d = e[5] & 0x1F;
        if (n || d) {
            notes.Add("header frame rate extension %d/%d cannot be coded: built-in 0/0", n, d);
            // Keeps bit 7, which is low_delay and not part of the frame rate.
            e[5] &= 0x80;
        }
        return;
    }
}

// The words as the encoder's settings, over fallback for whatever the words do not carry.
MpvEncoderConfig ReadWords(const WORD* header, size_t headerCount, const WORD* param, size_t paramCount,
                           const MpvEncoderConfig& fallback, Notes& notes)
{
    MpvEncoderConfig c = fallback;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < headerCount; ++i) {
        // The header is a byte stream, high byte first: 0x01B3 becomes 01 B3.
        bytes.push_back((uint8_t)(header[i] >> 8));
        bytes.push_back((uint8_t)header[i]);
    }
    // Patched before parsing, so the values that end up in c are the ones the notes speak of.
    PatchSequenceExtension(bytes, notes);
    bool headerRead = !bytes.empty() && MpvConfigFromSequenceHeader(bytes.data(), bytes.size(), &c) == MPV_OK;
    if (!headerRead) {
        notes.Add("header words (%u) hold no readable sequence header: built-in header", (unsigned)headerCount);
        // Put back whole, so that nothing from a failed parse stays behind.
        c = fallback;
    }
    // Tells whether the header itself described MPEG-2. It has to be read before c.mpeg1 is
    // replaced by the choice in the parameter words.
    const bool headerExtension = headerRead && !c.mpeg1;

    // A null param counts as holding no words, whatever paramCount says.
    auto has = [&](size_t i) { return param && i < paramCount; };
    int m = has(PAR_M) ? param[PAR_M] : fallback.anchorDistance;
    // M of 0 or 1 has no B words and leaves R at 28.
    const size_t r = PAR_R_FIXED + 2 * (size_t)(m > 1 ? m - 1 : 0);
    const bool vbr = has(PAR_FORMAT) ? (param[PAR_FORMAT] & FORMAT_VBR) != 0 : fallback.variableRate;
    // The count needed to reach the last word used: for M = 3 that is 32 + 89 = 121 at constant
    // rate and 32 + 107 = 139 at variable rate. Too few words is no failure, since each group
    // below is tested by itself.
    const size_t complete = r + (vbr ? R_VBR_QUANTISERS + 3 : R_PICTURE_FLAGS + 1);
    if (paramCount < complete)
        notes.Add("parameter words %u of %u: the missing ones built-in", (unsigned)paramCount, (unsigned)complete);

    if (has(PAR_N))
        c.gopSize = param[PAR_N];
    c.anchorDistance = m;
    // Kept aside until the end, because the extension check below compares it with what the header
    // held.
    bool mpeg1 = has(PAR_FORMAT) ? (param[PAR_FORMAT] & FORMAT_MPEG1) != 0 : fallback.mpeg1;
    c.variableRate = vbr;
    for (int t = 0; t < 3; ++t) {
        if (!has(PAR_CODING + t))
            continue;
        WORD w = param[PAR_CODING + t];
        MpvCodingFlags& f = c.flags[t];
        f.framePredFrameDct = (w & CODING_FRAME_PRED_FRAME_DCT) != 0;
        f.concealmentMotionVectors = (w & CODING_CONCEALMENT) != 0;
        f.qScaleType = (w & CODING_Q_SCALE_TYPE) != 0;
        f.intraVlcFormat = (w & CODING_INTRA_VLC) != 0;
        f.alternateScan = (w & CODING_ALTERNATE_SCAN) != 0;
        if (t == 0) {
            c.intraDcPrecision = (w >> CODING_DC_PRECISION_SHIFT) & 3;
            c.topFieldFirst = (w & CODING_TOP_FIELD_FIRST) != 0;
        }
    }
    if (has(PAR_P_SEARCH) && has(PAR_P_FCODE)) {
        WORD codes = param[PAR_P_SEARCH], fcodes = param[PAR_P_FCODE];
        // The f_codes sit in the two low nibbles, the search codes in the two high ones. Codes
        // 0x2100 with f_codes 0x0023 give f_codes 3 and 2 and searches 15 and 31.
        c.forward[0] = {fcodes & 15, (fcodes >> 4) & 15, SearchOfCode(codes >> 8), SearchOfCode(codes >> 12)};
    }
    // Reads at most two B pictures even for a larger M: k = 1 uses words 28 and 29, k = 2 words 30
    // and 31.
    for (int k = 1; k < m && k < 3; ++k) {
        size_t at = PAR_B_FIRST + 2 * (size_t)(k - 1);
        // Testing the second word of the pair covers the first, so a pair cut in half is not used.
        if (!has(at + 1))
            continue;
        WORD codes = param[at], fcodes = param[at + 1];
        c.forward[k] = {fcodes & 15, (fcodes >> 4) & 15, SearchOfCode(codes >> 8), SearchOfCode(codes >> 12)};
        // Backward values use the halves left over by the forward ones: the high byte of the
        // f_codes and the low byte of the search codes.
        c.backward[k] = {(fcodes >> 8) & 15, (fcodes >> 12) & 15, SearchOfCode(codes), SearchOfCode(codes >> 4)};
    }
    if (has(r + R_PICTURE_FLAGS)) {
        WORD w = param[r + R_PICTURE_FLAGS];
        c.progressiveFrame = (w & PICTURE_PROGRESSIVE_FRAME) != 0;
        c.repeatFirstField = (w & PICTURE_REPEAT_FIRST_FIELD) != 0;
    }
    // The non-intra matrix lies last, so its final word proves that both are complete; they are
    // taken together or not at all.
    if (has(r + R_NON_INTRA_MATRIX + 31)) {
        ReadMatrix(param + r + R_INTRA_MATRIX, c.intraMatrix);
        ReadMatrix(param + r + R_NON_INTRA_MATRIX, c.nonIntraMatrix);
    }
    // As above, the last of the three stands for all; the low byte is the quantiser, so 0x3C08
    // gives 8.
    if (vbr && has(r + R_VBR_QUANTISERS + 2)) {
        for (int t = 0; t < 3; ++t)
            c.vbrQuantiser[t] = param[r + R_VBR_QUANTISERS + t] & 0xFF;
    }

    // The parameters ask for MPEG-2 but the header was plain MPEG-1. What only the extensions
    // carry comes from the fallback, while the display size follows the picture size just read, so
    // that the two agree.
    if (!mpeg1 && headerRead && !headerExtension) {
        notes.Add("header words carry no sequence extension for MPEG-2: built-in extension");
        c.profileLevel = fallback.profileLevel;
        c.progressiveSequence = fallback.progressiveSequence;
        c.displayExtension = fallback.displayExtension;
        c.videoFormat = fallback.videoFormat;
        c.colourDescription = fallback.colourDescription;
        c.colourPrimaries = fallback.colourPrimaries;
        c.transferCharacteristics = fallback.transferCharacteristics;
        c.matrixCoefficients = fallback.matrixCoefficients;
        c.displayWidth = c.width;
        c.displayHeight = c.height;
    }
    c.mpeg1 = mpeg1;
    return c;
}

// One group of settings that the encoder's check names, how it reads in a trace line, and how the built-in
// value is taken over.
struct MEND_ROW {
    // Has to match the name that MpvCheckConfig reports, letter for letter, or the row is not
    // found.
    const char* field;
    // Also identifies the group: rows with the same text count as one when EncChipSettings looks
    // for a repeat.
    const char* what;
    void (*describe)(const MpvEncoderConfig& c, char* text, size_t size);
    void (*take)(MpvEncoderConfig& to, const MpvEncoderConfig& from);
};

// Shortened for the trace: the first three entries and the last.
void Matrix(const uint8_t* m, char* text, size_t size)
{
    snprintf(text, size, "%d %d %d ... %d", m[0], m[1], m[2], m[63]);
}

void DescribeSize(const MpvEncoderConfig& c, char* text, size_t size)
{
    snprintf(text, size, "%d x %d", c.width, c.height);
}

// Both sides are replaced together, so a loaded width is never paired with a built-in height.
void TakeSize(MpvEncoderConfig& to, const MpvEncoderConfig& from)
{
    to.width = from.width;
    to.height = from.height;
}

// Width and height share one label and one take function: if the check refuses the width and later
// the height, that is a repeat and not a new group.
const MEND_ROW kMendRows[] = {
    {"width", "picture size", DescribeSize, TakeSize},
    {"height", "picture size", DescribeSize, TakeSize},
    {"aspectRatio", "aspect ratio",
     [](const MpvEncoderConfig& c, char* t, size_t n) { snprintf(t, n, "%d", c.aspectRatio); },
     [](MpvEncoderConfig& to, const MpvEncoderConfig& from) { to.aspectRatio = from.aspectRatio; }},
    {"frameRateCode", "frame rate code",
     [](const MpvEncoderConfig& c, char* t, size_t n) { snprintf(t, n, "%d", c.frameRateCode); },
     [](MpvEncoderConfig& to, const MpvEncoderConfig& from) { to.frameRateCode = from.frameRateCode; }},
    {"bitRate", "bit rate",
     [](const MpvEncoderConfig& c, char* t, size_t n) { snprintf(t, n, "%lu bit/s", (unsigned long)c.bitRate); },
     [](MpvEncoderConfig& to, const MpvEncoderConfig& from) { to.bitRate = from.bitRate; }},
    {"vbvBufferSize", "VBV buffer size",
     [](const MpvEncoderConfig& c, char* t, size_t n) { snprintf(t, n, "%d", c.vbvBufferSize); },
     [](MpvEncoderConfig& to, const MpvEncoderConfig& from) { to.vbvBufferSize = from.vbvBufferSize; }},
    {"gopSize", "N", [](const MpvEncoderConfig& c, char* t, size_t n) { snprintf(t, n, "%d", c.gopSize); },
     [](MpvEncoderConfig& to, const MpvEncoderConfig& from) { to.gopSize = from.gopSize; }},
    {"anchorDistance", "M",
     [](const MpvEncoderConfig& c, char* t, size_t n) { snprintf(t, n, "%d", c.anchorDistance); },
     [](MpvEncoderConfig& to, const MpvEncoderConfig& from) { to.anchorDistance = from.anchorDistance; }},
    {"profileLevel", "profile and level",
     [](const MpvEncoderConfig& c, char* t, size_t n) { snprintf(t, n, "0x%02X", c.profileLevel); },
     [](MpvEncoderConfig& to, const MpvEncoderConfig& from) { to.profileLevel = from.profileLevel; }},
    {"intraDcPrecision", "intra DC precision",
     [](const MpvEncoderConfig& c, char* t, size_t n) { snprintf(t, n, "%d", c.intraDcPrecision); },
     [](MpvEncoderConfig& to, const MpvEncoderConfig& from) { to.intraDcPrecision = from.intraDcPrecision; }},
    {"intraMatrix", "intra matrix",
     [](const MpvEncoderConfig& c, char* t, size_t n) { Matrix(c.intraMatrix, t, n); },
     [](MpvEncoderConfig& to, const MpvEncoderConfig& from) { memcpy(to.intraMatrix, from.intraMatrix, 64); }},
    {"nonIntraMatrix", "non-intra matrix",
     [](const MpvEncoderConfig& c, char* t, size_t n) { Matrix(c.nonIntraMatrix, t, n); },
     [](MpvEncoderConfig& to, const MpvEncoderConfig& from) {
         memcpy(to.nonIntraMatrix, from.nonIntraMatrix, 64);
     }},
    {"userData", "user data",
     [](const MpvEncoderConfig& c, char* t, size_t n) { snprintf(t, n, "%u bytes", (unsigned)c.userData.size()); },
     [](MpvEncoderConfig& to, const MpvEncoderConfig& from) { to.userData = from.userData; }},
    {"displayExtension", "display extension",
     [](const MpvEncoderConfig& c, char* t, size_t n) {
         snprintf(t, n, "format %d, %d x %d", c.videoFormat, c.displayWidth, c.displayHeight);
     },
     [](MpvEncoderConfig& to, const MpvEncoderConfig& from) {
         to.videoFormat = from.videoFormat;
         to.colourPrimaries = from.colourPrimaries;
         to.transferCharacteristics = from.transferCharacteristics;
         to.matrixCoefficients = from.matrixCoefficients;
         to.displayWidth = from.displayWidth;
         to.displayHeight = from.displayHeight;
     }},
    {"fCode", "motion f_codes",
     [](const MpvEncoderConfig& c, char* t, size_t n) {
         // Shows P and the first B picture only, although taking over replaces the values of all
         // pictures.
         snprintf(t, n, "P %d/%d, B %d/%d %d/%d", c.forward[0].horFCode, c.forward[0].vertFCode,
                  c.forward[1].horFCode, c.forward[1].vertFCode, c.backward[1].horFCode, c.backward[1].vertFCode);
     },
     [](MpvEncoderConfig& to, const MpvEncoderConfig& from) {
         memcpy(to.forward, from.forward, sizeof(to.forward));
         memcpy(to.backward, from.backward, sizeof(to.backward));
     }},
    {"vbrQuantiser", "variable-rate quantisers",
     [](const MpvEncoderConfig& c, char* t, size_t n) {
         snprintf(t, n, "%d %d %d", c.vbrQuantiser[0], c.vbrQuantiser[1], c.vbrQuantiser[2]);
     },
     [](MpvEncoderConfig& to, const MpvEncoderConfig& from) {
         memcpy(to.vbrQuantiser, from.vbrQuantiser, sizeof(to.vbrQuantiser));
     }},
};

// Returns null for a field without a row, which makes EncChipSettings fall back to the built-in
// settings altogether.
const MEND_ROW* MendRow(const char* field)
{
    for (const MEND_ROW& row : kMendRows) {
        if (strcmp(row.field, field) == 0)
            return &row;
    }
    return nullptr;
}

const MpvEncoderConfig& BuiltInConfig()
{
    // Built on first use and then shared. The built-in words run through the same reader as loaded
    // ones, over the library's defaults, and their notes are thrown away.
    static const MpvEncoderConfig config = [] {
        MpvEncoderConfig base;
        MpvDefaultConfig(&base);
        Notes none(nullptr);
        return ReadWords(kEncChipBuiltInHeader, ENCCHIP_BUILTIN_HEADER_WORDS, kEncChipBuiltInParam,
                         ENCCHIP_BUILTIN_PARAM_WORDS, base, none);
    }();
    return config;
}

} // namespace

// Returns how many notes were made, 0 meaning that the words were used as they came. Both config
// and lines may be null.
int EncChipSettings(const WORD* header, size_t headerCount, const WORD* param, size_t paramCount,
                    MpvEncoderConfig* config, std::vector<std::string>* lines)
{
    const MpvEncoderConfig& builtIn = BuiltInConfig();
    Notes notes(lines);
    MpvEncoderConfig c = ReadWords(header, headerCount, param, paramCount, builtIn, notes);
    // Each group the encoder refuses takes the built-in value; a group refused again after that (it clashes
    // with another loaded value) gives up the loaded words altogether.
    std::vector<const MEND_ROW*> taken;
    // Each pass either ends the loop or adds a group not yet taken, so it cannot run longer than
    // the table has labels, plus one.
    for (;;) {
        const char* field = "";
        if (MpvCheckConfig(c, &field) == MPV_OK)
            break;
        const MEND_ROW* row = MendRow(field);
        bool again = false;
        // Compares labels rather than rows, so that fields replaced together are recognised under
        // either name.
        for (const MEND_ROW* t : taken)
            again = again || (row && strcmp(t->what, row->what) == 0);
        if (!row || again) {
            notes.Add("settings cannot be coded together (%s): built-in settings", field);
            c = builtIn;
            break;
        }
        char was[96], now[96];
        // Described before and after the exchange, since take overwrites the refused value.
        row->describe(c, was, sizeof(was));
        row->take(c, builtIn);
        row->describe(c, now, sizeof(now));
        notes.Add("%s %s cannot be coded: built-in %s", row->what, was, now);
        taken.push_back(row);
    }
    if (config)
        *config = c;
    return notes.Count();
}

EncoderChip::EncoderChip() : configured_(false), read_(0)
{
    InitializeCriticalSection(&lock_);
    memset(&counters_, 0, sizeof(counters_));
    MpvDefaultConfig(&config_);
}

EncoderChip::~EncoderChip()
{
    DeleteCriticalSection(&lock_);
}

// Starts over: the running encoder is closed without a flush and untaken bytes are discarded, but
// the counters go on. Returns false only if the built-in settings do not open the encoder either.
bool EncoderChip::Configure(const WORD* header, size_t headerCount, const WORD* param, size_t paramCount)
{
    EnterCriticalSection(&lock_);
    encoder_.Close();
    out_.clear();
    read_ = 0;
    replacements_.clear();
    MpvEncoderConfig c;
    int replaced = EncChipSettings(header, headerCount, param, paramCount, &c, &replacements_);
    counters_.configurations++;
    counters_.wordsReplaced += (DWORD)replaced;
    for (const std::string& line : replacements_)
        CardTrace("encoder chip: %s", line.c_str());
    // Opening is tried apart from the check, so settings that passed it still have the built-in
    // ones behind them.
    bool ok = encoder_.Open(c) == MPV_OK;
    if (!ok) {
        CardTrace("encoder chip: the settings do not open the encoder: built-in settings");
        counters_.wordsReplaced++;
        c = BuiltInConfig();
        ok = encoder_.Open(c) == MPV_OK;
    }
    // Stores what was last tried, which may differ from what the words asked for.
    config_ = c;
    configured_ = ok;
    CardTrace("encoder chip: %u header and %u parameter words: %s %dx%d code %d, %lu bit/s %s, N %d M %d, "
              "%d replaced",
              (unsigned)headerCount, (unsigned)paramCount, c.mpeg1 ? "MPEG-1" : "MPEG-2", c.width, c.height,
              c.frameRateCode, (unsigned long)c.bitRate, c.variableRate ? "variable" : "constant", c.gopSize,
              c.anchorDistance, replaced);
    LeaveCriticalSection(&lock_);
    return ok;
}

bool EncoderChip::IsConfigured() const
{
    EnterCriticalSection(&lock_);
    bool ok = configured_;
    LeaveCriticalSection(&lock_);
    return ok;
}

// Before the first Configure these are the library's defaults, set by the constructor; afterwards
// they stay readable through Finish and Reset.
MpvEncoderConfig EncoderChip::Config() const
{
    EnterCriticalSection(&lock_);
    MpvEncoderConfig c = config_;
    LeaveCriticalSection(&lock_);
    return c;
}

std::vector<std::string> EncoderChip::Replacements() const
{
    EnterCriticalSection(&lock_);
    std::vector<std::string> lines = replacements_;
    LeaveCriticalSection(&lock_);
    return lines;
}

// Needs lock_ held by the caller.
void EncoderChip::Append(const std::vector<uint8_t>& bytes)
{
    // Taken bytes are removed only when they make up half the buffer or more: of 1000 bytes, 400
    // taken stay and 500 go. This moves no more bytes than were taken, where erasing on each call
    // could shift a long backlog again and again.
    if (read_ > 0 && read_ >= out_.size() / 2) {
        out_.erase(out_.begin(), out_.begin() + (ptrdiff_t)read_);
        read_ = 0;
    }
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    counters_.bytesCoded += bytes.size();
    const MpvCounters& m = encoder_.Counters();
    for (int t = 0; t < 3; ++t)
        counters_.picturesCoded[t] = m.pictures[t];
    counters_.skippedMacroblocks = m.skippedMacroblocks;
}

// True means that the encoder accepted the picture, not that bytes are ready. Returns false before
// Configure and after Finish or Reset.
bool EncoderChip::FeedPicture(const BYTE* y, const BYTE* cb, const BYTE* cr, int yStride, int cStride)
{
    EnterCriticalSection(&lock_);
    bool ok = false;
    if (configured_ && encoder_.IsOpen()) {
        MpvPlanes planes = {y, cb, cr, yStride, cStride};
        // Coding goes to scratch_ first, so a failed picture puts nothing into out_.
        scratch_.clear();
        ok = encoder_.EncodePicture(planes, &scratch_) == MPV_OK;
        if (ok) {
            counters_.picturesFed++;
            Append(scratch_);
        }
    }
    LeaveCriticalSection(&lock_);
    return ok;
}

void EncoderChip::CountSkipped(DWORD pictures)
{
    EnterCriticalSection(&lock_);
    counters_.picturesSkipped += pictures;
    LeaveCriticalSection(&lock_);
}

// Flushes before closing, since closing first would lose the pictures still held. configured_
// stays set, but the closed encoder makes later FeedPicture calls fail and a second Finish do
// nothing.
void EncoderChip::Finish()
{
    EnterCriticalSection(&lock_);
    if (configured_ && encoder_.IsOpen()) {
        scratch_.clear();
        if (encoder_.Flush(&scratch_) == MPV_OK)
            Append(scratch_);
        encoder_.Close();
    }
    LeaveCriticalSection(&lock_);
}

size_t EncoderChip::BytesReady() const
{
    EnterCriticalSection(&lock_);
    size_t n = out_.size() - read_;
    LeaveCriticalSection(&lock_);
    return n;
}

// Returns the bytes handed over, at most max. Only read_ moves; the storage is reclaimed by the
// next Append.
size_t EncoderChip::TakeBytes(BYTE* out, size_t max)
{
    EnterCriticalSection(&lock_);
    size_t n = out_.size() - read_;
    if (n > max)
        n = max;
    // With a null out the bytes are skipped, yet still count as taken.
    if (n && out)
        memcpy(out, out_.data() + read_, n);
    read_ += n;
    counters_.bytesTaken += n;
    LeaveCriticalSection(&lock_);
    return n;
}

// Unlike Finish, drops the encoder's held pictures and all untaken bytes, and a new Configure is
// needed before feeding. Counters and replacement lines are kept.
void EncoderChip::Reset()
{
    EnterCriticalSection(&lock_);
    encoder_.Close();
    configured_ = false;
    out_.clear();
    read_ = 0;
    LeaveCriticalSection(&lock_);
}

ENCCHIP_COUNTERS EncoderChip::Counters() const
{
    EnterCriticalSection(&lock_);
    ENCCHIP_COUNTERS c = counters_;
    LeaveCriticalSection(&lock_);
    return c;
}
