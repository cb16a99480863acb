// The world of the detection and generic back-end tests: the command-interface world, COM on the test's
// thread and capture devices of gencap.dll registered in the prefix's video-input category under the
// friendly names a test chooses. Everything registered is removed again when the test ends, so the other
// tests that list video-input devices see only the card's own filters.
#pragma once

#include "tvcmd_testenv.h"
#include "gencap.h"

#include <string>
#include <vector>

namespace tunerhw_test
{

// COM for the test's thread while the object lives.
class ComScope
{
  public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope()
    {
        if (SUCCEEDED(hr_))
            CoUninitialize();
    }

  private:
    HRESULT hr_;
};

class GenCapWorld : public LibWorld
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Registers the devices in this order of enumeration (instance keys "GenCap 00", "GenCap 01", ...).
    // Each with its set-up, the default one when none is given.
    void AddDevice(const std::string& name, const GenCapConfig* config = nullptr, bool bindable = true);
    void AddDevices(const std::vector<std::string>& names);

    // The calls made on the test devices: every line, or those of one device that begin with the text.
    static std::vector<std::string> DeviceLog();
    static std::vector<std::string> DeviceCalls(const std::string& device, const char* begin);
    // The library log's device lines ("[i/v] name") and what follows them, without the "Mnnnn=" keys.
    std::vector<std::string> LogTexts() const;
    std::vector<std::string> DetectionLines() const;

    static GenCapConfig DefaultConfig()
    {
        GenCapConfig c;
        GenCapDefaultConfig(&c);
        return c;
    }

    ComScope com_;
    int added_ = 0;
};

// The full name of a test device's instance key for its position.
std::string GenCapInstance(int index);

} // namespace tunerhw_test
