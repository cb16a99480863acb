/*
 * Surrounds each test with a fresh set of registered capture devices and turns the device log and
 * the library log into lists of lines. SetUp clears leftover instances, registers the COM class
 * and empties configurations and log; AddDevice then registers devices under successive instance
 * keys. TearDown lets the library release its filters before the devices and their class are
 * unregistered.
 */
#include "gencap_world.h"

#include "cmd/tvdevice.h"
#include "backends/generic/tvgeneric.h"
#include "cmd/tvhandlers.h"

#include <gtest/gtest.h>

#include <stdio.h>

namespace tunerhw_test
{

namespace
{

// More than any test registers: stale devices of an aborted earlier run are removed too.
const int kMaxDevices = 16;

typedef HRESULT(STDAPICALLTYPE* ServerFn)();

HRESULT ModuleCall(const char* name)
{
    // Only looks up a module that is already loaded and takes no reference to it. A missing module
    // or export gives E_FAIL.
    HMODULE module = GetModuleHandleA("gencap.dll");
    ServerFn fn =
        module ? reinterpret_cast<ServerFn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
    return fn ? fn() : E_FAIL;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace

std::string GenCapInstance(int index)
{
    char text[32];
    snprintf(text, sizeof(text), "GenCap %02d", index);
    return text;
}

void GenCapWorld::SetUp()
{
    LibWorld::SetUp();
    TVwdmHandlersReset();
    TVwdmGenericReset();
    for (int i = 0; i < kMaxDevices; i++)
        GenCapUnregisterDevice(GenCapInstance(i).c_str());
    ASSERT_EQ(S_OK, ModuleCall("DllRegisterServer"));
    GenCapForgetConfigs();
    GenCapLogClear();
}

void GenCapWorld::TearDown()
{
    TVwdmGenericReset();
    TVwdmReleaseFilters();
    TunerStateReset();
    LibWorld::TearDown();
    for (int i = 0; i < kMaxDevices; i++)
        GenCapUnregisterDevice(GenCapInstance(i).c_str());
    ModuleCall("DllUnregisterServer");
    GenCapForgetConfigs();
    GenCapLogClear();
}

void GenCapWorld::AddDevice(const std::string& name, const GenCapConfig* config, bool bindable)
{
    // Stored before the device is registered, so that any binding finds it. Without a
    // configuration, one stored earlier under the same name still applies.
    if (config)
        GenCapSetConfig(name.c_str(), config);
    ASSERT_EQ(S_OK, GenCapRegisterDevice(GenCapInstance(added_).c_str(), name.c_str(), bindable ? 1 : 0))
        << name;
    // Reached only when registration succeeded, because ASSERT_EQ returns from the function on
    // failure.
    added_++;
}

void GenCapWorld::AddDevices(const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        AddDevice(name);
}

std::vector<std::string> GenCapWorld::DeviceLog()
{
    // The size includes the terminator, which is dropped again below; an empty log gives 1 and so
    // an empty text.
    const int size = GenCapLogRead(nullptr, 0);
    std::string text(size, '\0');
    GenCapLogRead(&text[0], size);
    text.resize(size > 0 ? size - 1 : 0);
    return SplitLines(text);
}

std::vector<std::string> GenCapWorld::DeviceCalls(const std::string& device, const char* begin)
{
    // For device "Cam" and begin "Route", the line "Cam: Route(0,1)" matches and "Route(0,1)" is
    // returned.
    const std::string head = device + ": " + begin;
    std::vector<std::string> calls;
    for (const std::string& line : DeviceLog())
        if (line.compare(0, head.size(), head) == 0)
            calls.push_back(line.substr(device.size() + 2));
    return calls;
}

std::vector<std::string> GenCapWorld::LogTexts() const
{
    std::vector<std::string> texts;
    for (const std::string& line : LogLines()) {
        // Only the first '=' separates key from text, so "M0001=a=b" gives "a=b".
        const size_t eq = line.find('=');
        texts.push_back(eq == std::string::npos ? line : line.substr(eq + 1));
    }
    return texts;
}

std::vector<std::string> GenCapWorld::DetectionLines() const
{
    std::vector<std::string> lines;
    for (const std::string& text : LogTexts())
        if (!text.empty() &&
            (text[0] == '[' || text.compare(0, 3, "OK,") == 0 || text.compare(0, 4, "WDM ") == 0))
            lines.push_back(text);
    return lines;
}

} // namespace tunerhw_test
