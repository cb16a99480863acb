/*
 * Gives device tests a simulated card with a driver device on top, and keeps the machine's own
 * driver settings out of the way. A registry guard saves and clears the settings before the
 * scenario is filled in, and puts them back after the device and card are gone. Between SetUp and
 * Start a test may still change the scenario or write settings. The property helpers build a
 * request record, send it to one of the device's filters and hand back its HRESULT, so they need a
 * Start that succeeded.
 */
#include "devtest.h"

#include <string.h>

const GUID kSetCrossbar = {STATIC_PROPSETID_VIDCAP_CROSSBAR};
const GUID kSetTuner = {STATIC_PROPSETID_TUNER};
const GUID kSetTvAudio = {STATIC_PROPSETID_VIDCAP_TVAUDIO};
const GUID kSetProcAmp = {STATIC_PROPSETID_VIDCAP_VIDEOPROCAMP};
const GUID kSetDecoder = {STATIC_PROPSETID_VIDCAP_VIDEODECODER};
const GUID kSetVideoControl = {STATIC_PROPSETID_VIDCAP_VIDEOCONTROL};

namespace
{

const char kKey[] = "Software\\Quar Lon";
// Only these values are saved, cleared and restored. A test that writes another name leaves it
// behind if the key existed before.
const char* const kNames[] = {"VideoSource", "VideoStandard", "Crystal7114_48k", "Audio SampleFreq",
                              "AudioAutoSetup", "NTSC_ResX", "NTSC_ResY", "PAL_ResX", "PAL_ResY",
                              "HdrFilePath", "ParFilePath"};

} // namespace

// If the key can't be opened or created, created_ stays false and saved_ empty, so the destructor
// has nothing to undo.
QuarLonValues::QuarLonValues() : created_(false)
{
    HKEY key;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        return;
    created_ = disposition == REG_CREATED_NEW_KEY;
    for (const char* name : kNames) {
        SAVED s = {name, false, 0, {}};
        DWORD size = 0;
        // The first query gets only the type and size, the second fills the buffer sized from it.
        // An absent value keeps present false, which tells the destructor to delete whatever a
        // test wrote there.
        if (RegQueryValueExA(key, name, nullptr, &s.type, nullptr, &size) == ERROR_SUCCESS) {
            s.data.resize(size);
            s.present = RegQueryValueExA(key, name, nullptr, &s.type, s.data.data(), &size) == ERROR_SUCCESS;
        }
        saved_.push_back(s);
        RegDeleteValueA(key, name);
    }
    RegCloseKey(key);
}

QuarLonValues::~QuarLonValues()
{
    // A key the constructor created goes as a whole, which also removes values outside kNames.
    if (created_) {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
        return;
    }
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    for (const SAVED& s : saved_) {
        if (s.present)
            RegSetValueExA(key, s.name.c_str(), 0, s.type, s.data.data(), (DWORD)s.data.size());
        else
            RegDeleteValueA(key, s.name.c_str());
    }
    RegCloseKey(key);
}

DWORD QuarLonValues::Read(const char* name, DWORD def)
{
    HKEY key;
    DWORD value = def, type = 0, size = sizeof(value);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return def;
    // A value longer than four bytes fails with ERROR_MORE_DATA and so also gives def.
    if (RegQueryValueExA(key, name, nullptr, &type, (BYTE*)&value, &size) != ERROR_SUCCESS)
        value = def;
    RegCloseKey(key);
    return value;
}

void QuarLonValues::Write(const char* name, DWORD value)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof(value));
    RegCloseKey(key);
}

void QuarLonValues::WriteText(const char* name, const std::string& text)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    // The size counts the terminating null, as REG_SZ data should: "abc" is stored as 4 bytes.
    RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text.c_str(), (DWORD)text.size() + 1);
    RegCloseKey(key);
}

void DeviceTest::SetUp()
{
    registry = new QuarLonValues;
    ScenarioBuiltIn(&scenario);
}

void DeviceTest::TearDown()
{
    if (device)
        device->Release();
    if (card)
        card->Release();
    delete registry;
}

// The card is built from the scenario as it stands now; later changes to it need Discard and
// another Start. A failed ASSERT leaves only this function, not the calling test.
void DeviceTest::Start()
{
    ASSERT_EQ(S_OK, CardModel::Create(scenario, &clock, &card));
    ASSERT_EQ(S_OK, CardDeviceCreateOn(card, &device));
}

// Clears both pointers so that Start can run again and TearDown releases nothing twice. The old
// guard must be deleted before the new one is made, or the new one would save the test's values as
// the machine's own.
void DeviceTest::Discard()
{
    if (device)
        device->Release();
    device = nullptr;
    if (card)
        card->Release();
    card = nullptr;
    delete registry;
    registry = new QuarLonValues;
}

// The request goes in as a copy because record itself is the output buffer. The returned count is
// passed on even on failure.
HRESULT DeviceTest::I2c(bool set, KSPROPERTY_CAPTURE_I2C_ACCESS_S* record, ULONG* returned)
{
    record->Property.Set = PROPSETID_CAP_PERIPHERAL;
    record->Property.Id = KSPROPERTY_CAP_PERIPHERAL_I2C;
    record->Property.Flags = set ? KSPROPERTY_TYPE_SET : KSPROPERTY_TYPE_GET;
    // The proxy puts the header before the instance data, which here is the rest of the record.
    std::vector<BYTE> property(sizeof(*record));
    memcpy(property.data(), record, sizeof(*record));
    ULONG r = 0;
    HRESULT hr = device->KsProperty(QL_FILTER_CAPTURE, (KSPROPERTY*)property.data(), (ULONG)property.size(),
                                    record, sizeof(*record), &r);
    if (returned)
        *returned = r;
    return hr;
}

HRESULT DeviceTest::I2cWrite(BYTE address, std::vector<BYTE> bytes)
{
    std::vector<BYTE> buf(sizeof(KSPROPERTY_CAPTURE_I2C_ACCESS_S));
    auto* r = (KSPROPERTY_CAPTURE_I2C_ACCESS_S*)buf.data();
    r->DeviceAddress = address;
    // One byte goes into each WriteData element; the caller must not pass more bytes than the
    // array has elements.
    for (size_t i = 0; i < bytes.size(); i++)
        r->WriteData[i] = bytes[i];
    r->WriteCount = (ULONG)bytes.size();
    return I2c(true, r);
}

HRESULT DeviceTest::I2cRead(BYTE address, std::vector<BYTE> writeBytes, ULONG readCount,
                            std::vector<BYTE>* read)
{
    std::vector<BYTE> buf(sizeof(KSPROPERTY_CAPTURE_I2C_ACCESS_S));
    auto* r = (KSPROPERTY_CAPTURE_I2C_ACCESS_S*)buf.data();
    r->DeviceAddress = address;
    for (size_t i = 0; i < writeBytes.size(); i++)
        r->WriteData[i] = writeBytes[i];
    r->WriteCount = (ULONG)writeBytes.size();
    r->ReadCount = readCount;
    ULONG returned = 0;
    HRESULT hr = I2c(false, r, &returned);
    // After a failure the caller sees an empty vector, never bytes from an earlier read; after
    // success it holds exactly readCount bytes.
    read->clear();
    if (SUCCEEDED(hr)) {
        EXPECT_EQ(sizeof(*r), returned);
        for (ULONG i = 0; i < readCount; i++)
            read->push_back((BYTE)r->ReadData[i]);
    }
    return hr;
}

HRESULT DeviceTest::Route(LONG input, LONG output, BOOL* canRoute)
{
    KSPROPERTY_CROSSBAR_ROUTE_S s;
    memset(&s, 0, sizeof(s));
    s.IndexInputPin = (ULONG)input;
    s.IndexOutputPin = (ULONG)output;
    HRESULT hr = Set(kSetCrossbar, KSPROPERTY_CROSSBAR_ROUTE, &s, QL_FILTER_CROSSBAR);
    // Copied whatever hr says; the memset makes it FALSE unless the call filled it in.
    if (canRoute)
        *canRoute = s.CanRoute;
    return hr;
}

HRESULT DeviceTest::Tune(ULONG hz)
{
    KSPROPERTY_TUNER_FREQUENCY_S s;
    memset(&s, 0, sizeof(s));
    s.Frequency = hz;
    return Set(kSetTuner, KSPROPERTY_TUNER_FREQUENCY, &s, QL_FILTER_TVTUNER);
}
