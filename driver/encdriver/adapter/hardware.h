// The card's hardware object, a member of the adapter: it makes the bridge-side objects (register access, the
// I2C master, the scaler, the video decoder, the tuner, the DEBI port), gives the rest of the driver plain I2C
// and GPIO transfers, programs the video decoder's audio clock, and serves the I2C and GPIO provider interfaces
// to other kernel drivers.
//
// Outside clients hold a lease identified by a cookie (the low 32 bits of the system time it was opened at);
// a lease idle for more than a second may be taken over by the next opener. The bus itself is serialised by
// the bridge's I2C lock, which every transfer holds from its first word to its stop: an outside client's
// call, each of the driver's own transfers, and the chip drivers' sequences. Everything here runs at passive
// level.
#pragma once

#include "adapter/i2cgpio.h"
#include "chips/spcidmsd.h"
#include "chips/spcituner.h"
#include "i2c/spcii2c.h"
#include "kernel/kmutex.h"
#include "saa7146/spcidebi.h"
#include "saa7146/spciscaler.h"

class C7146Hardware
{
  public:
    // The register-access object is made from the port configuration; when it cannot be, no chip object is
    // made either.
    explicit C7146Hardware(PPORT_CONFIGURATION_INFORMATION config);
    ~C7146Hardware();

    // The provider entry points. The device object does not choose a card: the one registered hardware object
    // serves (none: STATUS_INVALID_PARAMETER). The transfer's outcome is in the record's status.
    static NTSTATUS NTAPI I2COpen(PDEVICE_OBJECT device, ULONG open, I2CControl* control);
    static NTSTATUS NTAPI I2CAccess(PDEVICE_OBJECT device, I2CControl* control);
    static NTSTATUS NTAPI GpioOpen(PDEVICE_OBJECT device, ULONG open, GPIOControl* control);
    static NTSTATUS NTAPI GpioAccess(PDEVICE_OBJECT device, GPIOControl* control);

    // The driver's own transfers: 8-bit addresses, one byte per 32-bit word. STATUS_UNSUCCESSFUL when the
    // bridge reported an error.
    NTSTATUS ReadI2C(ULONG address, ULONG count, ULONG* buffer);
    NTSTATUS WriteI2C(ULONG address, ULONG count, const ULONG* buffer);
    // Writes, then reads after a repeated start.
    NTSTATUS CombinedI2C(ULONG address, ULONG writeCount, const ULONG* writeBuffer, ULONG readCount,
                         ULONG* readBuffer);
    // Pins 0 to 3: bit i of the mask names pin i. An output pin reads as it is driven; an input is sampled.
    NTSTATUS ReadGPIO(ULONG mask, ULONG* value);
    // Drives the masked pins as outputs at their levels.
    NTSTATUS WriteGPIO(ULONG mask, ULONG levels);
    // The master's bit clock: the fastest divider of a 33 MHz PCI clock not above the rate, so the rate read
    // back is the divided clock, not the one asked for.
    NTSTATUS SetI2CControl(ULONG rateHz);
    NTSTATUS GetI2CControl(ULONG* rateHz);
    // The decoder's audio clock for the encoder (video type 1 and 2: 44.1 kHz, 3: 48 kHz, with
    // "AudioAutoSetup"; else by "Audio SampleFreq") and for hardware playback (by "Audio SampleFreq").
    NTSTATUS EncodeAudioSetup(ULONG videoType);
    // The "Audio SampleFreq" code the encoder's set-up chooses for a video type, without writing anything.
    static ULONG EncodeAudioCode(ULONG videoType);
    NTSTATUS DecodeAudioSetup();

    CSpciIo* Io() const { return m_pIo; }
    CSpciI2c* I2c() const { return m_pI2c; }
    CSpciScaler* Scaler() const { return m_pScaler; }
    CSpciDmsd* Dmsd() const { return m_pDmsd; }
    CSpciTuner* Tuner() const { return m_pTuner; }
    CSpciDebi* Debi() const { return m_pDebi; }
    // The object the provider entry points serve, or null.
    static C7146Hardware* Registered();

  private:
    // Every bit rate here is a divider of the bridge's 33 MHz PCI clock.
    static const unsigned long kPciClockMHz = 33;
    // GPIO pins 0 to 3.
    static const ULONG kGpioPins = 4;
    static const ULONG kGpioPinMask = 0x0F;

    struct tLease {
        PKMUTEX mutex;
        ULONG cookie;          // 0: free
        ULONG takenOver;       // the cookie of the last lease taken over
        LARGE_INTEGER lastAccess;
    };

    enum TransferKind { TRANSFER_READ, TRANSFER_WRITE, TRANSFER_COMBINED };

    C7146Hardware(const C7146Hardware&) = delete;
    C7146Hardware& operator=(const C7146Hardware&) = delete;

    // An entry point's call on the registered object. The list's lock is held for the whole call, so the object
    // cannot go away under it.
    template <class Record, class Handler> static NTSTATUS Serve(Record* control, Handler handler)
    {
        if (!control)
            return STATUS_INVALID_PARAMETER;
        CMutexHold list(m_mutexList.Get());
        return m_pGlobalHardware ? handler(*m_pGlobalHardware, *control) : STATUS_INVALID_PARAMETER;
    }
    NTSTATUS OnI2COpen(ULONG open, I2CControl& control);
    NTSTATUS OnI2CAccess(I2CControl& control);
    NTSTATUS OnGpioOpen(ULONG open, GPIOControl& control);
    NTSTATUS OnGpioAccess(GPIOControl& control);
    void OutsideWrite(I2CControl& control);
    void OutsideRead(I2CControl& control);

    // The lease rules; the caller holds the lease's mutex.
    static bool OpenLease(tLease& lease);
    static NTSTATUS CloseLease(tLease& lease, ULONG* recordCookie, ULONG* recordStatus, ULONG errorStatus);
    static NTSTATUS CheckLease(tLease& lease, ULONG recordCookie, ULONG* recordStatus, ULONG errorStatus);
    // The driver's own use of a lease around one operation: true when it took the lease (it was free or idle).
    static bool LockProvider(tLease& lease, ULONG* ownCookie);
    static void ReleaseProvider(tLease& lease, ULONG* ownCookie);

    // GPIO_CTRL with the pins' mode bytes set to input, or to outputs driven at their levels; others unchanged.
    static ULONG WithPinModes(ULONG ctrl, ULONG pins, ULONG levels, bool output);
    // The levels the pins read at (for pins set to input).
    ULONG SampledLevels(ULONG pins);
    NTSTATUS Transfer(TransferKind kind, ULONG address, ULONG writeCount, const ULONG* writeBuffer,
                      ULONG readCount, ULONG* readBuffer);
    NTSTATUS WriteAudioClock(ULONG code);

    CSpciScaler* m_pScaler;
    CSpciDmsd* m_pDmsd;
    CSpciTuner* m_pTuner;
    CSpciDebi* m_pDebi;
    ULONG m_OwnI2cCookie;
    ULONG m_OwnGpioCookie;
    CSpciIo* m_pIo;
    CSpciI2c* m_pI2c;
    tLease m_I2cLease;  // its mutex is the bridge's I2C lock
    tLease m_GpioLease;
    CKMutex m_GpioMutex;
    // An outside client's write sequence: the bytes since its start, sent at its stop (or when 64 are held), and
    // the device its start named.
    ULONG m_PendingCount;
    ULONG m_PendingWrite[64];
    ULONG m_OutsideSlave;
    ULONG m_bAddressSent; // an outside read sequence has addressed its device

    static C7146Hardware* m_pGlobalHardware;
    static CKMutex m_mutexList;
    static LIST_ENTRY m_listMaps; // the device maps: empty
};
