#include "card/saa7146video.h"

#include "card/cardtrace.h"

#include <string.h>

using namespace saa7146;

namespace {

const LONGLONG kSecond = 10000000;
// A field this many periods late is skipped rather than carried out.
const LONGLONG kMaxLateFields = 4;
const ULONG kPageTableEnable = 0x800;
const ULONG kPageSize = 4096;
// Register offsets of a video DMA channel, from its BASE_ODD.
const ULONG kChannelBase[3] = {BASE_ODD1, BASE_ODD2, BASE_ODD3};

struct Layout {
    VIDEO_SUBTYPE subtype;
    int bits; // per pixel
};

// The HPS's output format code (CLIP_FORMAT_CTRL bits 31-24) as a layout the card draws; false for the rest.
bool HpsLayout(ULONG clip, ULONG page, Layout* layout)
{
    if (clip & 0x00010000)
        return false; // planar output
    switch (clip >> 24) {
    case 0x82:
        *layout = {VS_RGB32, 32};
        return true;
    case 0x81:
        *layout = {VS_RGB24, 24};
        return true;
    case 0x80:
        *layout = {VS_RGB565, 16};
        return true;
    case 0x83:
        *layout = {VS_RGB555, 16};
        return true;
    case 0x00:
        *layout = {(page & 3) == 1 ? VS_YUY2 : VS_UYVY, 16};
        return true;
    case 0x03:
        *layout = {VS_Y41P, 12};
        return true;
    default:
        return false;
    }
}

// The HPS's output width for an acquisition width: the prescaler p and the fine scale s = in x 1024 / (out x p)
// + p the driver computed, taken back.
int HpsWidth(ULONG in, ULONG prescale, ULONG hscale)
{
    ULONG p = ((prescale >> 18) & 0x3F) + 1;
    ULONG s = (hscale >> 12) & 0xFFF;
    if ((hscale & 0x80000000) || s <= p)
        return (int)in;
    return (int)(in * 1024 / ((s - p) * p));
}

// The HPS's lines per field for an acquisition height: accumulation (bit 31) drops y x in / 1024 lines,
// interpolation gives in x 1024 / (y + 1024) - 1 lines (all of them when y is 0).
int HpsLines(ULONG in, ULONG vscale)
{
    ULONG y = (vscale >> 21) & 0x3FF;
    if (vscale & 0x80000000)
        return (int)in - 1 - (int)(y * in / 1024);
    if (!y)
        return (int)in;
    return (int)(in * 1024 / (y + 1024)) - 1;
}

int Decimation(ULONG code)
{
    switch (code) {
    case 1:
        return 2;
    case 3:
        return 4;
    case 7:
        return 8;
    default:
        return 1;
    }
}

// The first line of a field that carries picture rather than vertical blanking.
ULONG FirstPictureLine(int lines)
{
    return lines == 525 ? 22 : 23;
}

} // namespace

// Where a channel writes one field: its registers as in effect, and the shape of the field's lines.
struct Saa7146Video::Geometry {
    ULONG base;    // the field's BASE_ODD or BASE_EVEN
    ULONG protect; // PROT_ADDR
    LONG pitch;
    ULONG page;    // BASE_PAGE
    ULONG lineBytes;
    int lines;     // of this field
    LONG back;     // with a negative pitch: how far below its address a line lands (one picture row)
};

Saa7146Video::Saa7146Video(Saa7146Bridge& bridge, Saa7146Rps* rps)
    : bridge_(bridge), rps_(rps), lastStart_(0), blank_(0), inField_(false)
{
    memset(&counters_, 0, sizeof(counters_));
    for (LONGLONG& frame : lastFrame_)
        frame = -1;
    // The field running when the engine is plugged in began before it: the next one is the first it carries out.
    LONGLONG period = Period(bridge_.Card().VideoSignal());
    LONGLONG now = bridge_.Card().Clock().Now();
    nextIndex_ = now / period + 1;
    nextTime_ = nextIndex_ * period;
    bridge_.AddEngine(this);
}

Saa7146Video::~Saa7146Video()
{
    HaltFields();
    bridge_.RemoveEngine(this);
}

LONGLONG Saa7146Video::Period(const CARD_VIDEO_SIGNAL& signal) const
{
    return kSecond / (signal.lines == 525 ? 60 : 50);
}

int Saa7146Video::FieldRate()
{
    return bridge_.Card().VideoSignal().lines == 525 ? 60 : 50;
}

bool Saa7146Video::RunFields()
{
    return worker_.Start(ThreadMain, this);
}

void Saa7146Video::HaltFields()
{
    worker_.Stop();
}

DWORD WINAPI Saa7146Video::ThreadMain(void* self)
{
    Saa7146Video* video = (Saa7146Video*)self;
    CardClock& clock = video->bridge_.Card().Clock();
    for (;;) {
        video->bridge_.Hold();
        LONGLONG due = video->nextTime_;
        video->bridge_.Unhold();
        DWORD waited = clock.WaitUntil(due, video->worker_.StopEvent(), 100);
        if (waited == WAIT_OBJECT_0 + 1 || WaitForSingleObject(video->worker_.StopEvent(), 0) == WAIT_OBJECT_0)
            break;
        video->CatchUp();
    }
    return 0;
}

void Saa7146Video::CatchUp()
{
    bridge_.Hold();
    RunDue(bridge_.Card().Clock().Now());
    bridge_.Unhold();
}

void Saa7146Video::OnClock(Saa7146Bridge&, LONGLONG now)
{
    RunDue(now);
}

// Carries out the fields begun by now, then puts SSR's vertical blanking bit where the time stands.
void Saa7146Video::RunDue(LONGLONG now)
{
    if (inField_)
        return;
    inField_ = true;
    while (nextTime_ <= now) {
        CARD_VIDEO_SIGNAL signal = bridge_.Card().VideoSignal();
        LONGLONG period = Period(signal);
        if (now - nextTime_ >= kMaxLateFields * period) {
            ++counters_.fieldsSkipped;
        } else {
            lastStart_ = nextTime_;
            // About 21 of 262 lines (25 of 312): a twelfth of the field.
            blank_ = period / 12;
            Field(nextIndex_);
        }
        ++nextIndex_;
        nextTime_ += period;
    }
    ULONG blank = now >= lastStart_ && now < lastStart_ + blank_ ? SSR_VERTICAL_BLANK : 0;
    if ((bridge_.Peek(SSR) & SSR_VERTICAL_BLANK) != blank)
        bridge_.SetStatus(SSR, SSR_VERTICAL_BLANK, blank);
    inField_ = false;
}

void Saa7146Video::Field(LONGLONG index)
{
    bool odd = index % 2 == 0;
    CARD_VIDEO_SIGNAL signal = bridge_.Card().VideoSignal();
    bridge_.SetStatus(SSR, SSR_VERTICAL_BLANK, SSR_VERTICAL_BLANK);
    ++counters_.fields;
    if (rps_) {
        // Both ports run on the decoder's timing; a field counts its lines up to its last one.
        ULONG last = signal.lines == 525 ? 262 : 312;
        ULONG lines[2] = {last, last};
        rps_->SignalField(odd ? RPS_EVENT_FIELD_A_ODD | RPS_EVENT_FIELD_B_ODD
                              : RPS_EVENT_FIELD_A_EVEN | RPS_EVENT_FIELD_B_EVEN,
                          lines);
    }
    ULONG mc1 = bridge_.Active(MC1);
    if (!(mc1 & MC1_VIDEO_PORT))
        return;
    if (mc1 & MC1_DMA1)
        Channel1(odd, index, signal);
    if (mc1 & MC1_DMA3)
        Channel3(odd, index, signal);
}

void Saa7146Video::Channel1(bool odd, LONGLONG index, const CARD_VIDEO_SIGNAL& signal)
{
    const ULONG c = kChannelBase[0];
    Geometry g;
    g.page = bridge_.Active(c + 0x10);
    Layout layout;
    if (!HpsLayout(bridge_.Active(CLIP_FORMAT_CTRL), g.page, &layout)) {
        ++counters_.unmodelled[0];
        return;
    }
    ULONG acquisition = bridge_.Active(NUM_LINE_BYTE1);
    int width = HpsWidth(acquisition & 0xFFF, bridge_.Active(HPS_H_PRESCALE), bridge_.Active(HPS_H_SCALE));
    g.lines = HpsLines((acquisition >> 16) & 0xFFF, bridge_.Active(HPS_V_SCALE));
    ULONG oddBase = bridge_.Active(c + 0x00), evenBase = bridge_.Active(c + 0x04);
    g.base = odd ? oddBase : evenBase;
    g.protect = bridge_.Active(c + 0x08);
    g.pitch = (LONG)bridge_.Active(c + 0x0C);
    if (width <= 0 || g.lines <= 0 || !g.pitch)
        return;
    // Interleaved when the two fields' bases lie half the pitch apart: each is one line of every two.
    LONG apart = (LONG)(evenBase - oddBase);
    LONG magnitude = g.pitch < 0 ? -g.pitch : g.pitch;
    bool interleaved = (apart < 0 ? -apart : apart) * 2 == magnitude;
    g.back = interleaved ? magnitude / 2 : magnitude;
    g.lineBytes = (ULONG)(width * layout.bits + 7) / 8;
    int height = interleaved ? 2 * g.lines : g.lines;
    VIDEO_FORMAT f = {};
    f.subtype = layout.subtype;
    f.width = width;
    f.height = height;
    f.stride = (LONG)g.lineBytes;
    f.imageSize = g.lineBytes * (DWORD)height;
    frame_.resize(f.imageSize);
    pictures_[0].Frame(signal, index / 2, f, frame_.data());
    // In the interleaved frame, the field whose base is the frame's first line takes the even rows.
    bool firstLine = g.pitch > 0 ? g.base == (oddBase < evenBase ? oddBase : evenBase)
                                 : g.base == (oddBase > evenBase ? oddBase : evenBase);
    int firstRow = interleaved && !firstLine ? 1 : 0;
    Write(0, odd, index, g, frame_.data(), firstRow, interleaved ? 2 : 1);
}

void Saa7146Video::Channel3(bool odd, LONGLONG index, const CARD_VIDEO_SIGNAL& signal)
{
    const ULONG c = kChannelBase[2];
    Geometry g;
    g.page = bridge_.Active(c + 0x10);
    g.base = bridge_.Active(odd ? c + 0x00 : c + 0x04);
    g.protect = bridge_.Active(c + 0x08);
    g.pitch = (LONG)bridge_.Active(c + 0x0C);
    g.back = g.pitch < 0 ? -g.pitch : g.pitch;
    ULONG brs = bridge_.Active(BRS_CTRL);
    ULONG acquisition = bridge_.Active(NUM_LINE_BYTE3);
    ULONG bytes = acquisition & 0xFFF;
    int acqLines = (int)((acquisition >> 16) & 0xFFF);
    int hf = Decimation((brs >> 4) & 7), vf = Decimation((brs >> 17) & 3);
    ULONG top = (brs >> 19) & 0x3FF;
    if (!g.pitch || !bytes || acqLines <= 0)
        return;
    if (top < FirstPictureLine(signal.lines) && hf == 1 && vf == 1) {
        // Raw VBI lines: a pattern that tells each line and field apart.
        g.lines = acqLines;
        g.lineBytes = bytes;
        frame_.resize((size_t)bytes * acqLines);
        for (int row = 0; row < acqLines; ++row) {
            BYTE* line = frame_.data() + (size_t)row * bytes;
            ULONG number = top + (ULONG)row;
            for (ULONG j = 0; j < bytes; ++j)
                line[j] = (BYTE)(number + j);
            line[0] = (BYTE)number;
            if (bytes > 1)
                line[1] = (BYTE)index;
            if (bytes > 2)
                line[2] = odd ? 1 : 2;
        }
        ++counters_.vbiFields;
        Write(2, odd, index, g, frame_.data(), 0, 1);
        return;
    }
    if ((brs & 3) != 0) {
        ++counters_.unmodelled[2];
        return;
    }
    int width = (int)(bytes / 2) / hf;
    g.lines = acqLines / vf;
    g.lineBytes = (ULONG)width * 2;
    if (width <= 0 || g.lines <= 0)
        return;
    VIDEO_FORMAT f = {};
    f.subtype = VS_UYVY;
    f.width = width;
    f.height = g.lines;
    f.stride = (LONG)g.lineBytes;
    f.imageSize = g.lineBytes * (DWORD)g.lines;
    frame_.resize(f.imageSize);
    pictures_[2].Frame(signal, index / 2, f, frame_.data());
    Write(2, odd, index, g, frame_.data(), 0, 1);
}

// The field's lines into host memory, one picture row of the frame each (every rowStep-th from firstRow).
void Saa7146Video::Write(int channel, bool odd, LONGLONG index, const Geometry& g, const BYTE* rows, int firstRow,
                         int rowStep)
{
    int written = 0;
    for (int line = 0; line < g.lines; ++line) {
        LONGLONG address = (LONGLONG)g.base + (LONGLONG)line * g.pitch;
        ULONG length = g.lineBytes;
        if (g.pitch < 0) {
            // A bottom-up picture's base is the end of its first row: the row lies below it.
            address -= g.back;
            if (address < (LONGLONG)g.protect || address < 0) {
                ++counters_.protectionStops[channel];
                break;
            }
        } else {
            if (address >= (LONGLONG)g.protect) {
                ++counters_.protectionStops[channel];
                break;
            }
            if (address + length > (LONGLONG)g.protect)
                length = (ULONG)(g.protect - address);
        }
        const BYTE* data = rows + (size_t)(firstRow + line * rowStep) * g.lineBytes;
        if (!Store(g.page, (ULONG)address, data, length)) {
            ++counters_.faults[channel];
            CardTrace("bridge: video DMA %d, field %ld (%s): line %d at 0x%08lx is outside host memory",
                      channel + 1, (long)index, odd ? "odd" : "even", line, (ULONG)address);
            break;
        }
        ++written;
        ++counters_.linesWritten[channel];
        if (length < g.lineBytes) {
            ++counters_.protectionStops[channel];
            break;
        }
    }
    if (written) {
        ++counters_.dmaFields[channel];
        lastFrame_[channel] = index / 2;
    }
}

// Bytes at a DMA address: physical, or an offset through the page table when BASE_PAGE bit 11 is set; each
// page on its own, as the bridge's DMA moves them.
bool Saa7146Video::Store(ULONG page, ULONG address, const BYTE* data, ULONG length)
{
    Saa7146Memory* memory = bridge_.Memory();
    if (!memory)
        return false;
    while (length) {
        ULONG chunk = kPageSize - (address & (kPageSize - 1));
        if (chunk > length)
            chunk = length;
        ULONG physical = address;
        if (page & kPageTableEnable) {
            ULONG entry = address / kPageSize;
            if (entry >= kPageSize / 4)
                return false;
            const ULONG* table = (const ULONG*)memory->PhysicalToVirtual((page & ~(kPageSize - 1)) + 4 * entry, 4);
            if (!table)
                return false;
            physical = (*table & ~(kPageSize - 1)) | (address & (kPageSize - 1));
        }
        void* to = memory->PhysicalToVirtual(physical, chunk);
        if (!to)
            return false;
        memcpy(to, data, chunk);
        data += chunk;
        address += chunk;
        length -= chunk;
    }
    return true;
}

LONGLONG Saa7146Video::FieldsBegun()
{
    bridge_.Hold();
    LONGLONG next = nextIndex_;
    bridge_.Unhold();
    return next;
}

LONGLONG Saa7146Video::LastFrame(int channel)
{
    bridge_.Hold();
    LONGLONG frame = channel >= 0 && channel < 3 ? lastFrame_[channel] : -1;
    bridge_.Unhold();
    return frame;
}

VideoCounters Saa7146Video::Counters()
{
    bridge_.Hold();
    VideoCounters counters = counters_;
    bridge_.Unhold();
    return counters;
}
