// The card's video decoder (SAA7114 or SAA7118 at 0x21): the whole register set by source and line standard,
// the picture controls, standard and lock detection, the board's sound input (a decoder port bit) and the
// decoder's audio clock. It owns the video encoder driver, which follows every source and standard change,
// and keeps the chosen source and standard in the registry.
#pragma once

#include "chips/dmsdtables.h"
#include "chips/spcidenc.h"

class CRegKey;

class CSpciDmsd : public CSpciIo, public CSpciVirtDmsd
{
  public:
    // crystal48k: the board's audio-crystal flag, which picks the audio clock values.
    CSpciDmsd(const CSpciIo& master, bool crystal48k);
    ~CSpciDmsd() override;
    void Isr(unsigned long status) override {}
    DMSD_Return InitializeDMSD(int saa7114, int encoderFlag) override;
    DMSD_Return TerminateDMSD() override;
    DMSD_Return SetVideoColor(int control, unsigned long value) override;
    DMSD_Return GetVideoColor(int control, unsigned long* value) override;
    DMSD_Return SetVideoSource(unsigned long source) override;
    DMSD_Return GetVideoSource(unsigned long* source) override;
    DMSD_Return SetVideoStandard(unsigned long standard) override;
    DMSD_Return GetVideoStandard(unsigned long* standard) override;
    DMSD_Return GetSupportedVideoStandards(unsigned long* standards) override;
    DMSD_Return SetVideoMode(unsigned long mode) override { return DMSD_SUCCESS; }
    DMSD_Return SetOutputFormat(unsigned long format) override { return DMSD_SUCCESS; }
    DMSD_Return Is525LinesVideo(unsigned long* lines) override;
    DMSD_Return IsDeviceInHLock(unsigned long* locked) override;
    DMSD_Return GetDeviceId(unsigned long* device) override;
    DMSD_Return GetAcquisitionWindow(void* window) override { return DMSD_FAILURE; }
    DMSD_Return SetAcquisitionWindow(void* window) override { return DMSD_FAILURE; }
    DMSD_Return SetScaling(void* scaling) override { return DMSD_FAILURE; }
    DMSD_Return OpenText() override { return DMSD_FAILURE; }
    DMSD_Return StartText() override { return DMSD_FAILURE; }
    DMSD_Return StopText() override { return DMSD_FAILURE; }
    DMSD_Return CloseText() override { return DMSD_FAILURE; }
    DMSD_Return SetAudioSource(unsigned long source) override;
    DMSD_Return GetAudioSource(unsigned long* source) override;
    // capture true: source, standard and picture controls again; false: the hardware-playback set.
    DMSD_Return ReloadVideoDecoder(int capture) override;
    DMSD_Return SetVideoSourceRegistry(unsigned long source) override;
    DMSD_Return SetVideoStandardRegistry(unsigned long standard) override;

    DMSD_Return GetVideoSourceRegistry(unsigned long* value);
    DMSD_Return GetVideoStandardRegistry(unsigned long* value);
    unsigned long GetCurrentVideoSource() const { return m_Source; }
    unsigned long GetVideoStandardFromMember() const { return m_Standard; }
    // The audio clock for the machine's "Audio SampleFreq" (0 44.1 kHz, 1 48 kHz, 2 32 kHz; others: none).
    DMSD_Return SetAudioSampleFrq(bool crystal48k);
    // The board's audio crystal, once the adapter has read the board's EEPROM.
    void SetCrystal48k(bool crystal48k) { m_bCrystal48k = crystal48k; }
    // The output encoder is an SAA7121 (the probe of its initialisation found one).
    bool VideoEncoderIsSaa7121() const { return m_pDenc && m_pDenc->IsSaa7121(); }

  private:
    DMSD_Return WriteTable(DmsdTableId id);
    bool ReadReg(UCHAR sub, UCHAR* value);
    bool WriteReg(UCHAR sub, UCHAR value);
    DMSD_Return WriteRegistry(const WCHAR* name, ULONG value);
    ULONG ReadRegistry(const WCHAR* name);
    // Source and standard in, the capture set out; false for a standard that has none.
    static bool CaptureTable(unsigned long source, unsigned long standard, DmsdTableId* id);
    static unsigned long StandardOf(unsigned long standard);

    ULONG m_Device;
    ULONG m_Slave;
    ULONG m_Brightness;
    ULONG m_Contrast;
    ULONG m_Hue;
    ULONG m_Saturation;
    ULONG m_Sharpness;
    USHORT m_Source;
    ULONG m_Standard;
    ULONG m_AudioSource;
    CSpciDenc* m_pDenc;
    CSpciI2c* m_pI2c;
    bool m_bCrystal48k;
};
