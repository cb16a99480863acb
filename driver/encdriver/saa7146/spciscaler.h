// The bridge's two scalers. The HPS (prescale filter, fine scale, vertical interpolation or accumulation, colour
// controls, chroma key, mirror) feeds video DMA channel 1; the BRS (decimation by powers of two) feeds video DMA
// channel 3. Each computes its registers for an acquisition rectangle, an output rectangle, a field mode and a
// pixel format and puts them into the stream's register list; the HPS also writes them at once.
#pragma once

#include "saa7146/spciio.h"

struct VRECT {
    LONG left;
    LONG top;
    LONG width;
    LONG height;
};

// Field modes: 2 and 3 are interlaced output (both fields, the even or the odd one first).
typedef ULONG VideoType;
// Output pixel formats 0 to 24.
typedef ULONG VideoFormat;

enum SCReturn {
    SC_OK = 0,
    SC_NOT_DONE = 1,       // the scaler has no such control, or the capability is not there
    SC_GEOMETRY = 2,       // a rectangle or a ratio the scaler cannot do, or a format it has no code for
    SC_NO_REGISTER = 3,    // the register list lacks the register
    SC_BAD_KEYING = 4,
    SC_BAD_COLOR = 5,
    SC_BAD_GET_COLOR = 6,
    SC_VANITY_FAILED = 7,
};

enum ScalerCapability {
    SC_CAP_FORMAT = 0,
    SC_CAP_MIRROR = 1,
};

class CVirtScaler : public CSpciIo
{
  public:
    explicit CVirtScaler(const CSpciIo& io) : CSpciIo(io) {}
    void Isr(unsigned long) override {}
    virtual int SetScaler(const VRECT* acquisition, VRECT* output, VideoType fieldMode, VideoFormat format,
                          int write, int mirror, tRegList* list) = 0;
    virtual int SetScaler(const VRECT* acquisition, VRECT* output, VideoType fieldMode, VideoFormat format,
                          int write, tRegList* list) = 0;
    virtual int SetChromaKey(const UCHAR key[4], int write, tRegList* list) = 0;
    virtual int DoChromaKeying(ULONG type, int write, tRegList* list) = 0;
    virtual int SetColor(ULONG type, ULONG value, int write, tRegList* list) = 0;
    virtual int GetColor(ULONG type, ULONG* value, ULONG* minimum, ULONG* maximum) = 0;
    virtual int SetVanity(int mirror, int write, tRegList* list) = 0;
    // Nonzero when supported.
    virtual int GetCapability(ULONG kind, ULONG value) = 0;
};

// One register's value and the bits of it the scaler sets.
struct tScalerReg {
    ULONG value;
    ULONG mask;
};

class CSpciScaler : public CVirtScaler
{
  public:
    enum {
        HPS_CTRL = 0x5C,
        HPS_V_SCALE = 0x60,
        HPS_V_GAIN = 0x64,
        HPS_H_PRESCALE = 0x68,
        HPS_H_SCALE = 0x6C,
        BCS_CTRL = 0x70,
        CHROMA_KEY_RANGE = 0x74,
        CLIP_FORMAT_CTRL = 0x78,
        NUM_LINE_BYTE1 = 0x14,
        BASE_PAGE1 = 0x10,
    };
    // The colour controls' reset: brightness 0x80, contrast 0x40, saturation 0x40.
    static const ULONG kBcsDefault = 0x80400040;

    explicit CSpciScaler(const CSpciIo& io);
    ~CSpciScaler() override;

    int SetScaler(const VRECT* acquisition, VRECT* output, VideoType fieldMode, VideoFormat format, int write,
                  int mirror, tRegList* list) override;
    int SetScaler(const VRECT* acquisition, VRECT* output, VideoType fieldMode, VideoFormat format, int write,
                  tRegList* list) override;
    int SetChromaKey(const UCHAR key[4], int write, tRegList* list) override;
    int DoChromaKeying(ULONG type, int write, tRegList* list) override;
    int SetColor(ULONG type, ULONG value, int write, tRegList* list) override;
    int GetColor(ULONG type, ULONG* value, ULONG* minimum, ULONG* maximum) override;
    int SetVanity(int mirror, int write, tRegList* list) override;
    int GetCapability(ULONG kind, ULONG value) override;

    // The output format codes by format (CLIP_FORMAT_CTRL bits 31-24).
    static const UCHAR m_dwVideoOut[25];
    // The DC gain attenuations, each list ended by 0.
    static const USHORT m_wTabAttenuationH[9];
    static const USHORT m_wTabAttenuationV[9];

  private:
    bool Horizontal(ULONG in, ULONG out, bool mirror);
    bool Vertical(ULONG in, ULONG out);
    void Apply(int reg, const tScalerReg& value, int write, tRegList* list);

    VideoFormat m_LastFormat;
    ULONG m_bInterlaced;
    VideoType m_FieldMode;
    tScalerReg m_HpsCtrl;
    tScalerReg m_HpsVScale;
    tScalerReg m_HpsVGain;
    tScalerReg m_HpsHPrescale;
    tScalerReg m_HpsHScale;
    tScalerReg m_ClipFormat;
    tScalerReg m_NumLineByte1;
    VRECT m_LastAcquisition;
    VRECT m_LastOutput;
    USHORT m_WeightH;
    USHORT m_WeightV;
    bool m_bHaveLast;
};

class CSpciBRSScaler : public CVirtScaler
{
  public:
    enum {
        BRS_CTRL = 0x58,
        NUM_LINE_BYTE3 = 0x44,
    };

    explicit CSpciBRSScaler(const CSpciIo& io);

    int SetScaler(const VRECT* acquisition, VRECT* output, VideoType fieldMode, VideoFormat format, int write,
                  int mirror, tRegList* list) override;
    int SetScaler(const VRECT* acquisition, VRECT* output, VideoType fieldMode, VideoFormat format, int write,
                  tRegList* list) override;
    int SetChromaKey(const UCHAR[4], int, tRegList*) override { return SC_NOT_DONE; }
    int DoChromaKeying(ULONG, int, tRegList*) override { return SC_NOT_DONE; }
    int SetColor(ULONG, ULONG, int, tRegList*) override { return SC_NOT_DONE; }
    int GetColor(ULONG, ULONG*, ULONG*, ULONG*) override { return SC_NOT_DONE; }
    int SetVanity(int, int, tRegList*) override { return SC_NOT_DONE; }
    int GetCapability(ULONG kind, ULONG value) override;

    // The BRS's format code, or -1 for a format it cannot produce.
    static int FormatCode(VideoFormat format);

  private:
    VideoFormat m_LastFormat;
    tScalerReg m_BrsCtrl;
    tScalerReg m_NumLineByte3;
    ULONG m_bField;
    VRECT m_LastAcquisition;
    LONG m_OutLeft;
    LONG m_OutTop;
    LONG m_Width;
    LONG m_Height;
};

// Merges the value's bits under its mask into the list's entry for the register; false when the list has none.
bool MergeRegList(tRegList* list, int reg, const tScalerReg& value);
