// The adapter's standard property sets, one handler object per set: video control, the decoder's picture
// controls (VideoProcAmp), the video decoder, the crossbar, the TV tuner and TV audio. The adapter's one
// property routine finds the request's item in the set's table, checks the request's buffers against the item's
// record and hands the handler a record that is whole: a get's record already repeats the request's header.
#pragma once

#include "kshost/kddk.h"

class encdriverAdapter;

class CPropertyHandler
{
  public:
    explicit CPropertyHandler(encdriverAdapter* adapter) : m_pAdapter(adapter) {}
    virtual ~CPropertyHandler() {}
    // One request of the set: a get fills the record, a set reads it. bytes is what the request gives back
    // when the handler fails (0 unless it says otherwise); a success gives the item's whole record.
    virtual NTSTATUS Property(ULONG id, bool set, void* record, ULONG* bytes) = 0;
    // A set of an id the table answers only with a get.
    virtual NTSTATUS RefusedSet() const { return STATUS_INVALID_PARAMETER; }

  protected:
    encdriverAdapter* m_pAdapter;
};

class CVideoControlProperties : public CPropertyHandler
{
  public:
    explicit CVideoControlProperties(encdriverAdapter* adapter) : CPropertyHandler(adapter), m_Mode(0) {}
    NTSTATUS Property(ULONG id, bool set, void* record, ULONG* bytes) override;
    // Applied when the capture port starts.
    ULONG Mode() const { return m_Mode; }

  private:
    ULONG m_Mode;
};

class CVideoProcAmpProperties : public CPropertyHandler
{
  public:
    explicit CVideoProcAmpProperties(encdriverAdapter* adapter) : CPropertyHandler(adapter) {}
    NTSTATUS Property(ULONG id, bool set, void* record, ULONG* bytes) override;
};

class CAnalogVideoDecoderProperties : public CPropertyHandler
{
  public:
    explicit CAnalogVideoDecoderProperties(encdriverAdapter* adapter) : CPropertyHandler(adapter) {}
    NTSTATUS Property(ULONG id, bool set, void* record, ULONG* bytes) override;
};

// Four inputs (video tuner, composite, S-Video, audio tuner) and two outputs (video decoder, audio decoder).
class CCrossBarProperties : public CPropertyHandler
{
  public:
    static const LONG kInputs = 4;
    static const LONG kOutputs = 2;

    explicit CCrossBarProperties(encdriverAdapter* adapter);
    // Output 0 from the input of the device key's VideoSource (0 composite, 1 tuner, 2 S-Video), output 1 from
    // the audio tuner.
    void Initialize(ULONG videoSource);
    NTSTATUS Property(ULONG id, bool set, void* record, ULONG* bytes) override;
    NTSTATUS RefusedSet() const override { return STATUS_NOT_IMPLEMENTED; }
    // The input an output is routed from (-1: none, or no such output).
    LONG Route(ULONG output) const;
    // Whether the pins exist and the route joins video to video or audio to audio (an audio output may be
    // disconnected with input -1).
    static bool CanRoute(LONG input, LONG output);

  private:
    NTSTATUS SetRoute(LONG input, LONG output);

    LONG m_Route[kOutputs];
};

class CTVTunerProperties : public CPropertyHandler
{
  public:
    // What a tuner module can do; the board's EEPROM says which module is fitted.
    struct tTunerCaps {
        ULONG modesSupported;
        ULONG standardsSupported;
        ULONG numberOfInputs;
        ULONG minFrequencyHz;
        ULONG maxFrequencyHz;
        ULONG tuningGranularityHz;
        ULONG settlingTimeMs;
        ULONG strategy;
        ULONG intermediateFrequencyHz; // given to the tuner driver
        ULONG initialStandard;
    };

    explicit CTVTunerProperties(encdriverAdapter* adapter);
    // The capabilities of the fitted module, the initial values, then the tuner driver's initialisation.
    bool Initialize(bool fm1236);
    void Terminate();
    NTSTATUS Property(ULONG id, bool set, void* record, ULONG* bytes) override;
    const tTunerCaps& Caps() const { return *m_pCaps; }
    ULONG Frequency() const { return m_Frequency; }

  private:
    NTSTATUS SetValue(ULONG id, ULONG value);

    const tTunerCaps* m_pCaps;
    bool m_bUp;
    ULONG m_Mode;
    ULONG m_Standard;
    ULONG m_Frequency;
    ULONG m_Input;
};

class CTVAudioProperties : public CPropertyHandler
{
  public:
    explicit CTVAudioProperties(encdriverAdapter* adapter) : CPropertyHandler(adapter), m_Mode(0) {}
    void Initialize();
    NTSTATUS Property(ULONG id, bool set, void* record, ULONG* bytes) override;
    ULONG Mode() const { return m_Mode; }

  private:
    ULONG m_Mode;
};

// The driver's own set, whose requests the adapter answers itself.
class CCapPeripheralProperties : public CPropertyHandler
{
  public:
    explicit CCapPeripheralProperties(encdriverAdapter* adapter) : CPropertyHandler(adapter) {}
    NTSTATUS Property(ULONG id, bool set, void* record, ULONG* bytes) override;
};

// The property sets the adapter publishes, in the order of its handlers.
extern const KSPROPERTY_SET kAdapterPropertySets[];
extern const ULONG kAdapterPropertySetCount;
// The request's item in the published tables; null when the set or the id is not there.
const KSPROPERTY_ITEM* AdapterPropertyItem(const GUID& set, ULONG id, ULONG* setIndex);
