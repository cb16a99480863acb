// The card's video encoder (the analog video output): an SAA7121 at 0x46 or, when nothing answers there, a
// Bt860 at 0x45, loaded with a register set by line standard. The video decoder driver owns it and passes
// every source and standard change on to it.
#pragma once

#include "chips/chiptable.h"
#include "chips/denctables.h"
#include "chips/spcivirt.h"

class CSpciDenc : public CSpciIo, public CSpciVirtDenc
{
  public:
    enum DencDevice {
        DENC_DEVICE_BT860 = 0,
        DENC_DEVICE_SAA7121 = 1,
    };

    explicit CSpciDenc(const CSpciIo& master);
    ~CSpciDenc() override;
    void Isr(unsigned long status) override {}
    // Probes for the SAA7121 and loads the NTSC set of the chip found; flag unused.
    DENC_Return InitializeDENC(int flag) override;
    DENC_Return TerminateDENC() override;
    DENC_Return SetVideoSource(unsigned long source) override;
    DENC_Return GetVideoSource(unsigned long* source) override;
    DENC_Return SetVideoStandard(unsigned long standard) override;
    DENC_Return GetVideoStandard(unsigned long* standard) override;
    DENC_Return SetOutputWindow(void* window) override { return DENC_SUCCESS; }
    // The register the decoder's reload leaves wrong on the output chip.
    DENC_Return CorrectSomeRegisters();

    // The probe found an SAA7121: the streams load the decoder's set before they start.
    bool IsSaa7121() const { return m_Device == DENC_DEVICE_SAA7121; }

  private:
    DENC_Return WriteTable();

    ULONG m_Device;
    ULONG m_Slave;      // 7-bit address
    USHORT m_Source;    // 2 composite, 3 S-Video
    ULONG m_Standard;   // 1 NTSC, 16 PAL, 0 before one is set
    CSpciI2c* m_pI2c;
};
