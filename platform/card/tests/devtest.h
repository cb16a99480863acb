// Helpers of the direct device's tests: a card on a manual clock with its device, the driver's registry
// values kept aside for the test, and property requests built the way the TV hardware library and the
// platform's proxy build them.
#pragma once

#include "encdriver/capperiph.h"
#include "card/carddevice.h"

#include <windows.h>

#include <dshow.h>
#include <ks.h>
#include <ksmedia.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// HKLM Software\Quar Lon values the driver reads and writes: put aside for the test (the key made when
// missing, so the driver's writes can be seen) and put back afterwards.
class QuarLonValues
{
  public:
    QuarLonValues();
    ~QuarLonValues();
    DWORD Read(const char* name, DWORD def);
    void Write(const char* name, DWORD value);
    void WriteText(const char* name, const std::string& text);

  private:
    struct SAVED {
        std::string name;
        bool present;
        DWORD type;
        std::vector<BYTE> data;
    };
    bool created_;
    std::vector<SAVED> saved_;
};

class DeviceTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
    // Makes the card and its device (after the test has changed the scenario or the registry).
    void Start();
    // Lets the device and the card go and puts the registry values back, for the next case of a loop.
    void Discard();

    // A request of PROPSETID_CAP_PERIPHERAL id 0 as the library makes it: the record from word 6 on as
    // instance data (so the property buffer is the whole record) and the whole record as data.
    HRESULT I2c(bool set, KSPROPERTY_CAPTURE_I2C_ACCESS_S* record, ULONG* returned = nullptr);
    // Convenience: a write of bytes, a write-then-read or a read (writeCount 0) of readCount bytes.
    HRESULT I2cWrite(BYTE address, std::vector<BYTE> bytes);
    HRESULT I2cRead(BYTE address, std::vector<BYTE> writeBytes, ULONG readCount, std::vector<BYTE>* read);

    // A standard-set request with the struct as both property and data, as the proxy sends it.
    template <typename T> HRESULT Get(const GUID& set, ULONG id, T* s, ULONG* returned = nullptr)
    {
        s->Property.Set = set;
        s->Property.Id = id;
        s->Property.Flags = KSPROPERTY_TYPE_GET;
        ULONG r = 0;
        HRESULT hr = device->KsProperty(QL_FILTER_CAPTURE, &s->Property, sizeof(T), s, sizeof(T), &r);
        if (returned)
            *returned = r;
        return hr;
    }
    template <typename T> HRESULT Set(const GUID& set, ULONG id, T* s, QL_FILTER filter = QL_FILTER_CAPTURE)
    {
        s->Property.Set = set;
        s->Property.Id = id;
        s->Property.Flags = KSPROPERTY_TYPE_SET;
        ULONG r = 0;
        return device->KsProperty(filter, &s->Property, sizeof(T), s, sizeof(T), &r);
    }
    HRESULT Route(LONG input, LONG output, BOOL* canRoute = nullptr);
    HRESULT Tune(ULONG hz);

    QuarLonValues* registry = nullptr;
    CARD_SCENARIO scenario;
    CardManualClock clock{true};
    CardModel* card = nullptr;
    IQlDevice* device = nullptr;
};

inline KSPROPERTY Prop(const GUID& set, ULONG id, ULONG flags)
{
    KSPROPERTY p;
    p.Set = set;
    p.Id = id;
    p.Flags = flags;
    return p;
}

extern const GUID kSetCrossbar, kSetTuner, kSetTvAudio, kSetProcAmp, kSetDecoder, kSetVideoControl;
