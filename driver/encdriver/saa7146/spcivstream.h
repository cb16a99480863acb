// The video stream engine: turns a video stream of the capture driver (capture to memory, preview, the picture
// path towards the encoder chip, VBI through the video data port) into bridge programming. It selects the video
// port and the scaler, computes the DMA addresses of the target buffer, shares each video port's fields between
// the streams on it (slots per second), builds the RPS program that switches between them field by field when
// more than one stream runs on a port, and starts and stops the video DMA.
//
// Each stream is a CSpciIo copy; what the streams of one bridge share lives in the device record's VStreamInfo.
// The streams are driven from the capture driver's serialised stream requests; their callbacks come from the
// bridge's interrupt DPC. Nothing here takes a lock.
#pragma once

#include "saa7146/spcirps.h"
#include "saa7146/spciscaler.h"

// Called after each field (or frame) the stream's DMA finished: the stream's context, the address of its
// picture's first byte and the picture's size in bytes.
typedef void (*tVSCallBack)(void* context, ULONG address, ULONG size);

class CSpciVideoStream : public CSpciIo
{
  public:
    enum ScalerType {
        SCALER_HPS = 0, // the HPS scaler with video DMA channel 1
        SCALER_BRS = 1, // the BRS scaler with video DMA channel 3
    };
    enum VSState {
        VS_NEW = 0,
        VS_OPEN = 1,
        VS_CLOSED = 2,
        VS_STARTED = 3,
        VS_STOPPED = 4,
    };
    enum VSReturn {
        VS_OK = 0,
        VS_BAD_CONFIG = 1,   // a bad port or memory configuration
        VS_NO_SLOTS = 2,     // the rate does not fit the port's free slots
        VS_NEEDS_REV2 = 3,   // the pixel format needs a revision-2 bridge
        VS_CLEANUP = 4,      // the port's state could not be cleaned up
        VS_BAD_STATE = 7,    // not allowed in this state
        VS_SCALER = 9,       // the scaler refused the geometry
        VS_NO_MEMORY = 11,
        VS_INTERNAL = 12,    // a table lookup or a consistency check failed
    };
    enum PortKind {
        PORT_MEMORY = 2,
        PORT_VDP = 3, // the video data port
    };

    // The input side.
    struct tVideoPort {
        LONG port;       // 1 to 4: 1 and 3 the A side of DD1, 2 and 4 the B side
        LONG unused;
        LONG fieldRate;  // 30 for a 525-line source, 25 for 625: also the port's field slots
        LONG dd1Enable;  // value of the DD1 port-enable control
        LONG sourceBit;  // value of the scaler's source-select bit control
        LONG sync;       // sync selection 1 to 8, 0 for the device default
        LONG dd1Stream;  // value of the DD1_STREAM bit control
        VRECT acquisition;
    };
    // The output into host memory.
    struct tPciPort {
        LONG format;     // VideoFormat, 0 to 24
        LONG fieldMode;  // 0 one field type, 1 the other, 2 both interleaved into frames
        LONG pitch;      // bytes a line; negative for a bottom-up picture
        LONG mirror;
        LONG pageTable;  // nonzero: base is a bridge page table and addresses are offsets
        ULONG base;      // page table or buffer, physical
        LONG slots;      // field slots a second the stream wants
        tVSCallBack callback;
        void* context;
        VRECT output;
    };
    // The output through the video data port.
    struct tVdpPort {
        LONG format;
        LONG fieldMode;
        LONG line;       // must exceed the stream's first line
        LONG lines;
        LONG pitch;      // negative for bottom-up
        LONG width;      // 0: the acquisition width
        LONG pageTable;
        ULONG base;
        tVSCallBack callback;
        void* context;
    };

    enum {
        kRegCount = 30,
        kFirstLine = 7,
    };

    explicit CSpciVideoStream(const CSpciIo& io);
    ~CSpciVideoStream() override;

    int Open(const tVideoPort* videoPort, const tPciPort* pciPort, int scalerType);
    int Open(const tVideoPort* videoPort, const tVdpPort* vdpPort, int scalerType);
    int Close();
    // The partner is a second stream started or stopped together with this one.
    int Start(CSpciVideoStream* partner);
    int Stop(CSpciVideoStream* partner);
    int GetState() const { return m_State; }
    static ULONG GetBitsPerPixel(ULONG format);

    // For tests and traces.
    ULONG DmaFieldMode() const { return m_DmaFieldMode; }
    const tRegList* RegList() const { return &m_RegList; }
    tVPState* PortState() const { return m_pVPState; }
    ULONG DmaStart() const { return m_DmaStart; }
    ULONG FrameSize() const { return m_FrameSize; }
    int NeedsRps() { return IsRpsNeeded(); }

    // Bits per pixel by VideoFormat.
    static const UCHAR m_PixelTbl[25];

  private:
    enum Field { FIELD_ODD = 0, FIELD_EVEN = 1 };

    int OpenCommon(const tVideoPort* videoPort, int scalerType, int portKind);
    int UpdateRegEntry(ULONG reg, ULONG bits, ULONG value);
    void ResetRegList();
    int UpdateVPReg(ULONG control, LONG value);
    int UpdateVPRegs();
    int UpdateVFReg(ULONG control, ULONG value);
    int UpdateVFRegs();
    int UpdateScaler();
    int UpdateVPState();
    int ReleaseVPState();
    static int ClaimSlots(CSpciVideoStream** table, LONG* freeCount, ULONG count, ULONG n, CSpciVideoStream* stream);
    int IsRpsNeeded();
    int UpdateRpsList();
    int AddRpsEvent(CSpciRps* rps, int field, ULONG line, int ownList, int fieldEvent, tCBList* callbacks);
    int AddCBRpsEvent(CSpciRps* rps, tCBList* callbacks);
    int AddNoVideoWin(CSpciRps* rps);
    void Enable();
    void Disable();
    void PollForVBI();
    void ApplyRegList();
    void DropPortRps();
    CSpciVideoStream* OtherStartedStream();
    bool PortHasStreams() const;
    ULONG EnableWord() const;
    static void VSCallBack(void* context);

    ULONG m_bRpsMode;
    ULONG m_State;
    ULONG m_DmaFieldMode;
    tVideoPort m_VideoPort;
    ULONG m_PortKind;
    tPciPort m_PciPort;
    tVdpPort m_VdpPort;
    tRegList m_RegList;
    tRegEntry m_Regs[kRegCount];
    tVPState* m_pVPState;
    CVirtScaler* m_pScaler;
    ULONG m_ScalerType;
    ULONG m_EvenEvent;
    ULONG m_OddEvent;
    ULONG m_UploadBits;
    tVSCallBack m_Callback;
    void* m_Context;
    ULONG m_DmaStart;
    ULONG m_FrameSize;
    ULONG m_FirstLine;
};

static_assert(sizeof(void*) != 4 || sizeof(CSpciVideoStream::tVideoPort) == 44, "a video port is 11 words");
static_assert(sizeof(void*) != 4 || sizeof(CSpciVideoStream::tPciPort) == 52, "a memory port is 13 words");
static_assert(sizeof(void*) != 4 || sizeof(CSpciVideoStream::tVdpPort) == 40, "a video data port is 10 words");
