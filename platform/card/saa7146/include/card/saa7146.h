// The card's SAA7146 multimedia bridge: its 512-byte register window, the shadow registers that take effect
// only when MC2 asks for their upload, the interrupt status and enable registers with the interrupt line,
// GPIO_CTRL driving the card's GPIO pins, and the bridge's PCI configuration space.
//
// The host reaches it through register reads and writes and configuration transfers, and hears its interrupt
// line through a sink. The bridge's engines (I2C, DEBI, RPS, video and audio DMA) plug into this core: each one
// watches the writes, uploads and MC1 changes that concern it and answers through the core's source side
// (status registers, interrupt sources, engine-owned register values). Every access is kept in a register log
// with the card time, for tests.
#pragma once

#include "card/cardmodel.h"

#include <windows.h>

#include <vector>

namespace saa7146 {

// Register offsets in the window.
enum Register : ULONG {
    BASE_ODD1 = 0x00,
    BASE_EVEN1 = 0x04,
    PROT_ADDR1 = 0x08,
    PITCH1 = 0x0C,
    BASE_PAGE1 = 0x10,
    NUM_LINE_BYTE1 = 0x14,
    BASE_ODD2 = 0x18,
    BASE_EVEN2 = 0x1C,
    PROT_ADDR2 = 0x20,
    PITCH2 = 0x24,
    BASE_PAGE2 = 0x28,
    NUM_LINE_BYTE2 = 0x2C,
    BASE_ODD3 = 0x30,
    BASE_EVEN3 = 0x34,
    PROT_ADDR3 = 0x38,
    PITCH3 = 0x3C,
    BASE_PAGE3 = 0x40,
    NUM_LINE_BYTE3 = 0x44,
    PCI_BT_V1 = 0x48, // one byte per channel: video DMA 1, 2, 3 and DEBI at 0x48 to 0x4B
    PCI_BT_A = 0x4C,
    DD1_INIT = 0x50,
    DD1_STREAM_B = 0x54, // 16-bit: the B half at 0x54, the A half at 0x56
    DD1_STREAM_A = 0x56,
    BRS_CTRL = 0x58,
    HPS_CTRL = 0x5C,
    HPS_V_SCALE = 0x60,
    HPS_V_GAIN = 0x64,
    HPS_H_PRESCALE = 0x68,
    HPS_H_SCALE = 0x6C,
    BCS_CTRL = 0x70,
    CHROMA_KEY_RANGE = 0x74,
    CLIP_FORMAT_CTRL = 0x78,
    DEBI_CONFIG = 0x7C,
    DEBI_COMMAND = 0x80,
    DEBI_PAGE = 0x84,
    DEBI_AD = 0x88,
    I2C_TRANSFER = 0x8C,
    I2C_STATUS = 0x90,
    BASE_A1_IN = 0x94,
    PROT_A1_IN = 0x98,
    PAGE_A1_IN = 0x9C,
    BASE_A1_OUT = 0xA0,
    PROT_A1_OUT = 0xA4,
    PAGE_A1_OUT = 0xA8,
    BASE_A2_IN = 0xAC,
    PROT_A2_IN = 0xB0,
    PAGE_A2_IN = 0xB4,
    BASE_A2_OUT = 0xB8,
    PROT_A2_OUT = 0xBC,
    PAGE_A2_OUT = 0xC0,
    RPS_PAGE0 = 0xC4,
    RPS_PAGE1 = 0xC8,
    RPS_THRESH0 = 0xCC,
    RPS_THRESH1 = 0xD0,
    RPS_TOV0 = 0xD4, // the RPS engines' time-out values
    RPS_TOV1 = 0xD8,
    IER = 0xDC,
    GPIO_CTRL = 0xE0,
    ACON1 = 0xF4,
    ACON2 = 0xF8,
    MC1 = 0xFC,
    MC2 = 0x100,
    RPS_ADDR0 = 0x104,
    RPS_ADDR1 = 0x108,
    ISR = 0x10C,
    PSR = 0x110,
    SSR = 0x114,
    A_TIME_SLOT1 = 0x180, // 16 slots of the audio interface's first time-slot list
    A_TIME_SLOT2 = 0x1C0, // 16 slots of the second
};

const ULONG kWindowSize = 512;
const ULONG kConfigSize = 256;

// MC2's upload bits (its low half; the high half enables writing them). Each selects a group of shadow
// registers; a bit reads back 1 once every register of its group has been uploaded.
enum UploadBit : ULONG {
    MC2_UPLOAD_I2C = 0x0001,
    MC2_UPLOAD_DEBI = 0x0002,
    MC2_UPLOAD_DMA1 = 0x0004,
    MC2_UPLOAD_DMA2 = 0x0008,
    MC2_UPLOAD_DMA3 = 0x0010,
    MC2_UPLOAD_HPS_V = 0x0020, // HPS control, vertical scaling, chroma key and clip format
    MC2_UPLOAD_HPS_H = 0x0040, // horizontal scaling and BCS
    MC2_UPLOAD_BRS = 0x0100,
    MC2_UPLOAD_DD1_A = 0x0200,
    MC2_UPLOAD_DD1_B = 0x0400,
    MC2_UPLOAD_ALL = 0x077F,
};

// Interrupt sources (ISR, IER, PSR bits) the core itself knows.
enum InterruptBit : ULONG {
    ISR_BRIDGE_ERROR = 0x40000000,
};

// PSR bits 3 to 6 carry the levels of GPIO pins 0 to 3.
const int kPsrGpioShift = 3;

} // namespace saa7146

// Hears the bridge's interrupt line (asserted while ISR AND IER is not 0). Called with the bridge held, on
// the thread that changed it: it must not call back into the bridge or wait.
class Saa7146InterruptSink
{
  public:
    // Called when the level changes, and again while asserted when a further source becomes pending.
    virtual void OnInterruptLine(bool asserted) = 0;

  protected:
    ~Saa7146InterruptSink() {}
};

// Host memory as the bridge's DMA masters see it: a physical range turned into memory, or null when the range
// is not inside one buffer the host gave the device.
class Saa7146Memory
{
  public:
    virtual void* PhysicalToVirtual(ULONG physical, ULONG length) = 0;

  protected:
    ~Saa7146Memory() {}
};

class Saa7146Bridge;

// An engine of the bridge, plugged into the core (Saa7146Bridge::AddEngine). Every hook runs with the bridge
// held; an engine answers through the bridge's source side (SetEngineRegister, SetStatus, RaiseInterrupt), never
// through the host's read and write. Lock order: the bridge, then the card.
class Saa7146Engine
{
  public:
    // The host wrote a register: its value as now held (for a shadow register, the shadow), before and after.
    virtual void OnRegisterWritten(Saa7146Bridge& bridge, ULONG offset, ULONG before, ULONG after) {}
    // MC2 uploaded the shadow registers of these upload bits: their new values are in effect.
    virtual void OnUpload(Saa7146Bridge& bridge, ULONG uploadBits) {}
    // MC1 (the engines' enable bits) changed.
    virtual void OnMc1Changed(Saa7146Bridge& bridge, ULONG before, ULONG after) {}
    // The card's clock stands at now (told before every host access): an engine whose work takes time carries
    // out what has become due, so the host sees a transfer end when its time on the bus has passed.
    virtual void OnClock(Saa7146Bridge& bridge, LONGLONG now) {}

  protected:
    ~Saa7146Engine() {}
};

// One line of the register log.
enum Saa7146LogKind {
    SAA_LOG_READ = 1,     // the host read a register
    SAA_LOG_WRITE,        // the host wrote a register
    SAA_LOG_CONFIG_READ,  // a configuration-space read (width = bytes)
    SAA_LOG_CONFIG_WRITE, // a configuration-space write
    SAA_LOG_SOURCE,       // an engine or a test raised (value) or cleared interrupt sources, or set a register
};

struct Saa7146LogEntry {
    ULONG sequence;    // counts every access since the bridge was made
    LONGLONG cardTime; // 100-ns units of the card's clock
    Saa7146LogKind kind;
    ULONG offset; // window or configuration offset
    int width;    // bytes
    ULONG value;  // read or written (the bytes at the offset, little-endian)
    ULONG upload; // for an MC2 write: the upload bits it carried out
};

struct Saa7146Counters {
    ULONG reads, writes, configReads, configWrites;
    ULONG uploads[16];      // per MC2 upload bit: uploads carried out
    ULONG unexpectedWidth;  // accesses at a width the register is never used at, or not aligned to it
    ULONG unknownRegister;  // accesses of an offset where the bridge has no register
    ULONG readOnlyWrites;   // writes to PSR or SSR
    ULONG interruptsRaised; // sources raised by engines and tests
    ULONG lineAssertions;   // times the line went from released to asserted
};

class Saa7146Bridge
{
  public:
    // A bridge on the card, with the revision the card's scenario gives ([Card] BridgeRevision). The card must
    // outlive the bridge; the bridge holds a reference.
    explicit Saa7146Bridge(CardModel& card);
    ~Saa7146Bridge();

    CardModel& Card() { return card_; }

    // The host's side. Widths are 1, 2 or 4 bytes, at offsets aligned to them.
    ULONG Read(ULONG offset, int width);
    void Write(ULONG offset, int width, ULONG value);
    // Configuration space; both return the bytes transferred (none past its 256 bytes).
    ULONG ConfigRead(ULONG offset, void* buffer, ULONG length);
    ULONG ConfigWrite(ULONG offset, const void* buffer, ULONG length);
    void SetInterruptSink(Saa7146InterruptSink* sink);
    void SetMemory(Saa7146Memory* memory);
    Saa7146Memory* Memory() const { return memory_; }
    // The physical address the register window decodes (configuration BAR 0).
    ULONG WindowAddress();

    // The revision byte at configuration offset 0x08 and configuration dword 0x80 (bit 31 set on a revision-1
    // part makes the driver count it as revision 2).
    void SetRevision(BYTE revision, ULONG config80);

    // The source side, for engines and tests.
    void AddEngine(Saa7146Engine* engine);
    void RemoveEngine(Saa7146Engine* engine);
    // Holds the bridge for an engine acting on an outside event (a field start, a test's injection), as the hooks
    // are held; the lock is recursive, so the engine may read and write the bridge meanwhile.
    void Hold() { EnterCriticalSection(&lock_); }
    void Unhold() { LeaveCriticalSection(&lock_); }
    // Sources become pending in ISR (and PSR's live status); the line follows ISR AND IER.
    void RaiseInterrupt(ULONG bits);
    void ClearInterrupt(ULONG bits);
    // A register's value as an engine puts it there (a result, a status): shadow and active value alike, except
    // the bytes the host has written and not yet uploaded, which stay in the shadow for their upload.
    void SetEngineRegister(ULONG offset, ULONG value);
    // An engine that cannot take new shadow values while it works (DEBI during a transfer) holds its upload
    // bits: an MC2 upload of a held bit waits (MC2 reads the bit 0) and is carried out, with OnUpload, when the
    // engine releases it.
    void HoldUploads(ULONG bits);
    void ReleaseUploads(ULONG bits);
    // PSR or SSR bits under the mask (PSR's GPIO bits 3 to 6 follow the pins themselves).
    void SetStatus(ULONG offset, ULONG mask, ULONG value);

    // What a test inspects, without a log line.
    ULONG Peek(ULONG offset);   // what a host read of the whole register would give
    ULONG Shadow(ULONG offset); // the value written last (the host's view)
    ULONG Active(ULONG offset); // the value in effect (the engines' view): the shadow's as of its last upload
    ULONG PendingUploads();     // upload bits whose groups hold writes not yet uploaded
    bool InterruptLine();
    Saa7146Counters Counters();
    std::vector<Saa7146LogEntry> Log();
    void ClearLog();

  private:
    Saa7146Bridge(const Saa7146Bridge&) = delete;
    Saa7146Bridge& operator=(const Saa7146Bridge&) = delete;

    struct Locked;
    void Append(Saa7146LogKind kind, ULONG offset, int width, ULONG value, ULONG upload);
    ULONG ReadWhole(ULONG dword);
    void WriteLanes(ULONG dword, ULONG laneMask, ULONG value, ULONG* uploaded);
    ULONG Upload(ULONG bits);
    ULONG UploadDone();
    void UpdateLine(bool newSource);
    void RunClock();
    void InitConfig(BYTE revision, ULONG config80);

    CRITICAL_SECTION lock_;
    CardModel& card_;
    Saa7146InterruptSink* sink_;
    Saa7146Memory* memory_;
    std::vector<Saa7146Engine*> engines_;
    ULONG shadow_[saa7146::kWindowSize / 4];
    ULONG active_[saa7146::kWindowSize / 4];
    ULONG pendingLanes_[saa7146::kWindowSize / 4]; // per register: the upload bits of lanes written since
    ULONG psr_, ssr_;                              // live status set by engines (PSR without its GPIO bits)
    ULONG heldUploads_, deferredUploads_;          // upload bits engines hold; uploads asked of them meanwhile
    BYTE config_[saa7146::kConfigSize];
    bool line_;
    ULONG sequence_;
    std::vector<Saa7146LogEntry> log_; // a ring of the last kLogSize entries
    size_t logNext_;
    Saa7146Counters counters_;
};
