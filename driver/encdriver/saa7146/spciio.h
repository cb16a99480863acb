// Register access to the SAA7146 bridge: reads and writes at the width each register is reached at, the MC2
// upload of shadowed registers, PCI configuration space, the record every user of one bridge shares, and the
// registration of interrupt handlers. Every bridge-side class of the driver derives from CSpciIo and is made as
// a copy of the adapter's instance; every register access goes through RegRead/RegWrite (window) and
// ConfigAccess (configuration space).
#pragma once

#include "kernel/pciregisters.h"
#include "saa7146/clist.h"

class CSpciIrq;

// One entry of a register list: a whole write (mask -1) or a masked one (read, change the mask's bits, write).
struct tRegEntry {
    ULONG reg;
    ULONG mask;
    ULONG value;
};
static_assert(sizeof(tRegEntry) == 12, "a register list entry is three words");

struct tRegList {
    ULONG count;
    tRegEntry* entries;
};

class CSpciRps;
class CSpciVideoStream;

const ULONG kVideoPortSlots = 30;

// One video port's sharing between streams: its field slots per second, who takes which field, and the RPS
// program that switches between them.
struct tVPState {
    ULONG slotCount;                             // field slots per second (the source's field rate)
    LONG freeOdd;                                // odd-field slots not taken
    LONG freeEven;                               // even-field slots not taken
    CSpciRps* rps;                               // the port's program, or null
    CSpciVideoStream* listOwner;                 // the stream the running program was built by
    CSpciVideoStream* everyOdd;                  // a video-data-port stream taking every odd field
    CSpciVideoStream* everyEven;                 // one taking every even field
    CSpciVideoStream* oddSlots[kVideoPortSlots]; // the stream of each odd-field slot
    CSpciVideoStream* evenSlots[kVideoPortSlots];
};

struct tVPortEntry {
    ULONG port; // 1 to 4; 0 ends the table
    tVPState* state;
};

// What several video streams on one bridge share; initialised by the first stream object.
struct VStreamInfo {
    USHORT streams;     // video stream objects on the bridge
    ULONG defaultSync;  // the sync selection a port uses when it asks for none
    tRegList stopAll;   // MC1: every video DMA channel off
    tRegEntry stopAllEntry;
    tRegList noVideoWin; // no video window: horizontal scale and its upload
    tRegEntry noVideoWinEntries[2];
    tVPortEntry ports[5]; // ports 1 to 4, then an empty pair
    tVPState stateA;      // ports 1, 3 and 4
    tVPState stateB;      // port 2
};

// One per bridge, shared by every CSpciIo on it.
struct tSpciDevice {
    USHORT useCount;    // owning instances constructed on the device
    USHORT deviceNumber;
    class CSpciIo* owner;
    PUCHAR registers;   // the mapped 512-byte window
    CPCIRegisterSet* config;
    CSpciIrq* irq;
    PDMA_ADAPTER dmaAdapter;
    ULONG activeRps[2]; // per RPS engine: the program running on it (its physical address), 0 for none
    USHORT hpsUseCount;
    USHORT audioUseCount; // audio channel objects that keep the audio port on (MC1 bit 9)
    ULONG hpsMirror;
    VStreamInfo vstream;
    // The bridge has one I2C master: every transfer on it, from any object of the driver, holds this lock
    // (recursive for its holder) from its first transfer word to its stop.
    KMUTEX i2cLock;
};

enum ISR_TYPE {
    ISR_TYPE_FUNCTION = 1, // a plain function taking the status word
    ISR_TYPE_OBJECT = 2,   // a CSpciIo whose virtual Isr takes the status word
};

class CSpciIo
{
  public:
    // Register numbers: below 512 a byte offset into the window, 0x1000 plus an offset in configuration space.
    enum SpciReg {
        DEBI_CONFIG = 0x7C,
        DEBI_COMMAND = 0x80,
        DEBI_AD = 0x88,
        I2C_TRANSFER = 0x8C,
        I2C_STATUS = 0x90,
        IER = 0xDC,
        GPIO_CTRL = 0xE0,
        MC1 = 0xFC,
        MC2 = 0x100,
        ISR = 0x10C,
        PSR = 0x110,
        SSR = 0x114,
        CONFIG_SPACE = 0x1000,
        CONFIG_REVISION = 0x1008,
        CONFIG_CHIP_STATUS = 0x1080,
    };

    // From the stream class's port configuration: the adapter's instance, the owner of the device record.
    explicit CSpciIo(PPORT_CONFIGURATION_INFORMATION config);
    // Every other bridge-side object: shares the record and never counts in its use.
    CSpciIo(const CSpciIo& other);
    virtual ~CSpciIo();
    // Interrupt sources of a registered object (ISR_TYPE_OBJECT); nothing here.
    virtual void Isr(unsigned long status) {}

    bool IsValid() const { return m_bValid != 0; }
    unsigned long GetReg(int reg);
    void SetReg(int reg, unsigned long value, int upload);
    void SetRegMask(int reg, unsigned long value, unsigned long mask, int upload);
    void SetRegList(tRegList* list, int upload);
    static unsigned long GetUploadMask(int reg);
    void UploadRegs(unsigned long mask);

    // Registration ids start at 1; 0 means refused.
    unsigned long RegisterIsr(unsigned long mask);
    unsigned long RegisterIsr(unsigned long mask, void (*function)(unsigned long));
    int UnregisterIsr(unsigned long id);
    // From the adapter's interrupt routine: nonzero when the bridge interrupted.
    int MasterIsr();

    UCHAR GetDeviceRevision() const { return m_Revision; }
    // The bus's device object: the chip drivers open the device key through it.
    PDEVICE_OBJECT PhysicalDevice() const { return m_pPhysicalDevice; }
    VStreamInfo* GetVStreamData() { return m_pDevice ? &m_pDevice->vstream : nullptr; }
    ULONG* GetActiveRpsList() { return m_pDevice ? m_pDevice->activeRps : nullptr; }
    USHORT* GetHpsUseCnt() { return m_pDevice ? &m_pDevice->hpsUseCount : nullptr; }
    USHORT* GetAudioUseCnt() { return m_pDevice ? &m_pDevice->audioUseCount : nullptr; }
    ULONG* GetHpsMirror() { return m_pDevice ? &m_pDevice->hpsMirror : nullptr; }
    PKMUTEX GetI2cLock() const { return m_pDevice ? &m_pDevice->i2cLock : nullptr; }
    PDMA_ADAPTER GetDmaAdapter() const { return m_pDevice ? m_pDevice->dmaAdapter : nullptr; }
    CSpciIrq* GetIrq() const { return m_pDevice ? m_pDevice->irq : nullptr; }
    USHORT GetUseCount() const { return m_pDevice ? m_pDevice->useCount : 0; }

    CSpciIo& operator=(const CSpciIo&) = delete;

  private:
    enum Access { ACCESS_NONE, ACCESS_WINDOW, ACCESS_CONFIG };

    // The one read/write pair of the window, and the one path into configuration space.
    ULONG RegRead(ULONG offset, int width);
    void RegWrite(ULONG offset, int width, ULONG value);
    ULONG ConfigAccess(bool read, ULONG offset, int width, ULONG value);
    static Access Classify(int reg, ULONG* offset, int* width);
    bool StartOwner(PPORT_CONFIGURATION_INFORMATION config);
    void ReadRevision();

    // The records of every bridge of the driver: made with the first record and deleted with the last, as a
    // kernel image runs no destructors of static objects at unload.
    static CList* m_pGlobalData;

    PDEVICE_OBJECT m_pPhysicalDevice;
    USHORT m_DeviceNumber;
    ULONG m_bValid;
    UCHAR m_Revision;
    tSpciDevice* m_pDevice;
    UCHAR m_bCopy;
};
