// The bridge's video input and video DMA. The card's video decoder feeds the bridge's video ports with fields
// timed from the card clock's start: 60 a second while the decoder gives a 525-line picture, 50 otherwise; odd
// and even fields alternate, the first field of the clock being odd. Each field:
//   - SSR bit 5 is set for the field's vertical blanking interval and clear for the rest of it;
//   - the RPS engines get the field's start event of both ports (0x1000/0x4000 odd, 0x800/0x2000 even) together
//     with the ports' line counts of the field, so a program waiting for a field and its line goes on once;
//   - each video DMA channel MC1 enables (bit 10, the video port, and bit 6 for channel 1, bit 4 for channel 3)
//     writes the field into host memory, through the channel's registers as they are in effect after the RPS
//     program has run: BASE_ODD or BASE_EVEN, PITCH (negative for a bottom-up picture), BASE_PAGE (bit 11: the
//     addresses are offsets through the page table at bits 31-12; bits 1-0 = 1 swap the bytes of 4:2:2 pairs),
//     stopping at PROT_ADDR (the first address it must not write with a positive pitch, the lowest it may write
//     with a negative one). Every write is translated through host memory: a write outside the buffers the host
//     gave the device is the host's fault (under kshost a verifier stop), and the field ends there.
// Channel 1 carries the HPS's picture: the decoder's current picture (PictureMaker, as the card's direct device
// gives it) at the width and lines per field the HPS's scale registers give for NUM_LINE_BYTE1's acquisition
// size, in the layout of CLIP_FORMAT_CTRL bits 31-24 (0x82 RGB32, 0x81 RGB24, 0x80 RGB565, 0x83 RGB555, 0x00
// UYVY, or YUY2 with the byte swap, 0x03 Y41P). When the two field bases lie half the pitch apart, the fields
// are interleaved lines of one frame of twice the field's lines; otherwise each field is a whole picture.
// Channel 3 carries the BRS's picture (decimated NUM_LINE_BYTE3 acquisition, format code 0 = UYVY), or raw VBI
// lines when the BRS acquisition starts in the vertical blanking interval (BRS_CTRL bits 28-19 below the first
// picture line, no decimation): NUM_LINE_BYTE3's lines of its byte count each, byte 0 the line number in the
// field, byte 1 the field number's low byte, byte 2 1 for an odd field and 2 for an even one, byte j >= 3 the
// line number plus j (low byte). Channel 2 is not modelled. Other pixel formats are counted, not drawn.
//
// The fields run as the host touches the bridge (every field begun by then is carried out first) and, once
// RunFields is called, on the card's clock in a thread of their own, so an RPS program's callbacks come with no
// host access. A field more than a few periods late is skipped (counted).
#pragma once

#include "card/cardpicture.h"
#include "card/enginethread.h"
#include "card/saa7146.h"
#include "card/saa7146rps.h"

namespace saa7146 {

const ULONG MC1_VIDEO_PORT = 0x0400;
const ULONG MC1_DMA1 = 0x0040;
const ULONG MC1_DMA3 = 0x0010;
const ULONG SSR_VERTICAL_BLANK = 0x0020;

struct VideoCounters {
    ULONG fields;             // fields carried out
    ULONG fieldsSkipped;      // fields that passed while nothing ran the bridge
    ULONG dmaFields[3];       // per channel: fields that wrote at least one line
    ULONG linesWritten[3];
    ULONG protectionStops[3]; // fields cut short by PROT_ADDR
    ULONG faults[3];          // fields ended by a write outside host memory
    ULONG unmodelled[3];      // fields in a format the model does not draw
    ULONG vbiFields;          // raw VBI fields written on channel 3
};

} // namespace saa7146

class Saa7146Video : public Saa7146Engine
{
  public:
    // Plugs itself into the bridge; rps (may be null) hears the field and line events. Both must outlive it.
    Saa7146Video(Saa7146Bridge& bridge, Saa7146Rps* rps);
    ~Saa7146Video();

    // Fields on the card clock in a thread of the engine's own (for a clock that moves by itself).
    bool RunFields();
    void HaltFields();
    // Carries out every field begun by now.
    void CatchUp();

    int FieldRate();                // fields a second now
    LONGLONG FieldsBegun();         // index of the next field to begin
    LONGLONG LastFrame(int channel); // frame number (field index / 2) of the picture last written, -1 none
    saa7146::VideoCounters Counters();

    void OnClock(Saa7146Bridge& bridge, LONGLONG now) override;

  private:
    Saa7146Video(const Saa7146Video&) = delete;
    Saa7146Video& operator=(const Saa7146Video&) = delete;

    struct Geometry;
    void RunDue(LONGLONG now);
    void Field(LONGLONG index);
    void Channel1(bool odd, LONGLONG index, const CARD_VIDEO_SIGNAL& signal);
    void Channel3(bool odd, LONGLONG index, const CARD_VIDEO_SIGNAL& signal);
    void Write(int channel, bool odd, LONGLONG index, const Geometry& g, const BYTE* rows, int firstRow,
               int rowStep);
    bool Store(ULONG page, ULONG address, const BYTE* data, ULONG length);
    LONGLONG Period(const CARD_VIDEO_SIGNAL& signal) const;
    static DWORD WINAPI ThreadMain(void* self);

    Saa7146Bridge& bridge_;
    Saa7146Rps* rps_;
    LONGLONG nextIndex_;  // the next field to begin
    LONGLONG nextTime_;   // when it begins
    LONGLONG lastStart_;  // when the last field carried out began
    LONGLONG blank_;      // its vertical blanking interval
    bool inField_;        // a field is being carried out (the RPS program's writes come back here)
    LONGLONG lastFrame_[3];
    saa7146::VideoCounters counters_;
    PictureMaker pictures_[3];
    std::vector<BYTE> frame_;
    EngineThread worker_;
};
