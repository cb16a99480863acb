// The card's adapter: the one object of a started device. It owns the board's hardware object and every
// stream, reads the device key's parameters and the board's EEPROM, brings the decoder (with the video encoder
// behind it), the crossbar, the tuner and the audio processors up, registers the four filters user mode sees
// (capture, crossbar, TV tuner, TV audio) and answers their property sets: the standard ones through one
// handler object each, and the driver's own peripheral set, through which the TV hardware library reaches the
// card's I2C devices and GPIO pins.
#pragma once

#include "adapter/encprops.h"
#include "adapter/encstreams.h"
#include "adapter/vbi.h"
#include "adapter/videostreams.h"
#include "adapter/hardware.h"
#include "encoder/qlapi.h"
#include "encdriver/capperiph.h"
#include "ks/ksadapter.h"

// What the device key's Parameters set (the VBI stream and the chip set-up read them).
struct tAdapterSettings {
    bool debiEnabled;
    bool transportEnabled;
    bool previewCopy;
    bool previewCopyFlips;
    ULONG videoStandard;     // KS_AnalogVideoStandard bits
    LONGLONG frameInterval;  // 100-ns units
    ULONG vbiSamplingHz;
    ULONG vbiSamplesPerLine;
    ULONG vbiStride;
    LONG adjustHyo;          // added to the VBI stream's first captured line
    ULONG transportPort;     // 1 port A, 2 port B, 0 none
    ULONG videoPort;
    ULONG syncPortA;         // 1 A, 2 B
    ULONG syncPortB;
};

// The settings' initial values, then the Parameters key's (a key that does not open changes nothing; a value of
// another type than the one it is read as is ignored).
void AdapterSettingsDefaults(tAdapterSettings* settings);
void LoadRegistryParameters(CRegKey* parameters, tAdapterSettings* settings);
// The board flags from the EEPROM (and the machine's "Crystal7114_48k", when its key exists).
void ReadBoardConfiguration(C7146Hardware& hardware);

class encdriverAdapter : public CKSStreamAdapter
{
  public:
    explicit encdriverAdapter(PPORT_CONFIGURATION_INFORMATION config);
    ~encdriverAdapter() override;

    // Whether the hardware object has everything the adapter needs: without register access or a chip object
    // the device does not start.
    bool IsComplete() const;

    BOOLEAN OnInterrupt() override;
    void GetProperty(PHW_STREAM_REQUEST_BLOCK srb) override;
    void SetProperty(PHW_STREAM_REQUEST_BLOCK srb) override;
    void OnInitializationComplete(PHW_STREAM_REQUEST_BLOCK srb) override;
    void OnUnknownCommand(PHW_STREAM_REQUEST_BLOCK srb) override;
    CKSStream* Stream(ULONG number) override;
    int StreamCount() override { return kStreamCount; }
    void AdapterInfo(PKSTOPOLOGY* topology, ULONG* propertySetCount, PKSPROPERTY_SET* propertySets) override;

    // The sync source of a video port (1 A, 2 B); 0 for another port.
    ULONG GetSyncSel(ULONG port) const;
    const tAdapterSettings& Settings() const { return m_Settings; }
    C7146Hardware& Hardware() { return m_Hardware; }
    // The analog video standard the decoder properties last set or found.
    void SetVideoStandard(ULONG standard) { m_Settings.videoStandard = standard; }
    // The capture stream's frame interval: the adapter's until that stream keeps one of its own.
    LONGLONG CaptureFrameInterval() const { return m_Settings.frameInterval; }
    const CCrossBarProperties& Crossbar() const { return m_Crossbar; }

    // The picture the decoder gives: 720 wide, 480 lines at 333,333 or 576 at 400,000 by the line standard, which
    // also sets the adapter's frame interval.
    void InputFormat(KS_ANALOGVIDEOINFO* info);
    bool Is525Lines() const { return (m_Settings.videoStandard & 0x7) != 0; }
    ULONG VideoControlMode() const { return m_VideoControl.Mode(); }

    // Preview copy: the preview pin fed with copies of the capture stream's frames while the video port cannot
    // be had. On only while both pins have formats whose frames can be copied one into the other.
    void EnablePreviewCopy();
    void DisablePreviewCopy();
    void TryPreviewCopy(PVOID buffer, ULONG size);
    bool PreviewCopyEnabled() const { return m_Settings.previewCopy; }

    // The audio processors. The PT2313 (when fitted) switches the board's sound between the tuner (source 1)
    // and the line input (any other source); the TDA9874 sound decoder (when it answered its probe) follows
    // the video standard and the TV audio mode.
    void InitPt2313();
    void SetPT2313(ULONG source);
    void InitTDA9874();
    void SetTDA9874(ULONG standard);
    void SetTVAudio(ULONG mode);

    // The encoder chip library's records of the MPEG capture and the hardware playback, which the audio
    // engines share: the stream-started flag, the reference time, the late and early counts.
    _QL_INFO* EncoderInfo();
    _QL_INFO* DecoderInfo();

    // The peripheral set's requests; the record is whole (a get's repeats the request).
    NTSTATUS OnCapPeripheral(ULONG id, bool set, void* record, ULONG* bytes);

  private:
    static const int kStreamCount = 8;
    static const int kUnnumberedStreams = 3; // DEBI in, transport in, transport out

    NTSTATUS Register();
    NTSTATUS OnProperty(PHW_STREAM_REQUEST_BLOCK srb, bool set);
    NTSTATUS PeripheralI2c(KSPROPERTY_CAPTURE_I2C_ACCESS_S* record, bool set, ULONG* bytes);
    // Two bytes to an audio processor (its write address).
    void WriteAudioPair(ULONG address, ULONG first, ULONG second);
    NTSTATUS QueryInterface(PIO_STACK_LOCATION stack);

    C7146Hardware m_Hardware;
    // The capture stream's picture format, or null while that stream has none.
    CKSVideoFormat* CaptureFormat();

    CKSStream* m_pStreams[kStreamCount + kUnnumberedStreams];
    tAdapterSettings m_Settings;
    GUID m_Categories[6];
    KSTOPOLOGY m_Topology;
    bool m_bDecoderUp;
    CVideoControlProperties m_VideoControl;
    CVideoProcAmpProperties m_ProcAmp;
    CAnalogVideoDecoderProperties m_VideoDecoder;
    CCrossBarProperties m_Crossbar;
    CTVTunerProperties m_Tuner;
    CTVAudioProperties m_TvAudio;
    CCapPeripheralProperties m_Peripheral;
    // The handlers in the order of the published sets.
    CPropertyHandler* m_pHandlers[7];
};
