// The card's filter module and its class identifiers are defined in this file.
#include <initguid.h>

#include "be5840_testenv.h"

#include "cardkey_writer.h"

#include "ksproxy/ksproxy.h"
#include "cmd/tvaudproc.h"
#include "backends/be5840/tvbe5840.h"
#include "cmd/tvhandlers.h"
#include "tunerhw/tvparam.h"

#include <gtest/gtest.h>

namespace tunerhw_test
{

const char kSimulatedCardModel[] = "QL5840 PCI MPEG TV";
DWORD QlCardWorld::tick_ = 0;

namespace
{

// A plain function, because the back-end takes a function pointer; this is why tick_ is a static
// member.
DWORD TestTick()
{
    return QlCardWorld::tick_;
}

// The module the registration names: the one COM loads for the filters, so that the device installed here
// is the one they open.
std::string RegisteredModule()
{
    WCHAR wide[64];
    StringFromGUID2(CLSID_QlCaptureFilter, wide, 64);
    char text[64];
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof(text), nullptr, nullptr);
    const std::string key = std::string("CLSID\\") + text + "\\InprocServer32";
    HKEY h;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return "";
    char buf[MAX_PATH] = "";
    // One byte is held back from the zeroed buffer, so the path stays terminated even if the
    // registry data carries no terminator.
    DWORD size = sizeof(buf) - 1;
    DWORD type = 0;
    const LONG rc = RegQueryValueExA(h, nullptr, nullptr, &type, (BYTE*)buf, &size);
    RegCloseKey(h);
    return rc == ERROR_SUCCESS ? std::string(buf) : std::string();
}

// Cuts everything up to and including the first " ms ": "12 ms 42 W 0A 80 ok" becomes "42 W 0A 80
// ok". A line without that text comes back whole.
std::string WithoutTime(const std::string& line)
{
    const size_t pos = line.find(" ms ");
    return pos == std::string::npos ? line : line.substr(pos + 4);
}

} // namespace

std::string ShippedCardFile()
{
    return testsupport::DataDir() + "\\cardconfig.INI";
}

// The caller picks the value that stands for a failed read, so a stored 0 can be told from a
// missing one.
DWORD DriverValue(const char* key, const char* name, DWORD missing)
{
    DWORD value = 0;
    return RegGetDword(HKEY_LOCAL_MACHINE, key, name, &value) ? value : missing;
}

// The library's static state is reset and the test clock installed before the attach, so nothing
// from an earlier test carries over into it. The card itself does not exist yet: a test first
// changes scenario_ and extraChips_, then calls StartCard.
void QlCardWorld::SetUp()
{
    LibWorld::SetUp();
    com_ = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    QLwdmStateReset();
    APStateReset();
    TVwdmHandlersReset();
    tick_ = 100000;
    QLwdmSetTickSource(TestTick);
    // The viewer's country: the United States, whose stereo and SAP come through the remote receiver's
    // sound port (BTSC).
    RegSetDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\TVAudio", "AudioMode", 1);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Morvane\\QLTV");
    // The source a TV program run in this prefix left under the driver's key: the tests start from a card
    // no program has switched yet (the snapshot puts it back afterwards).
    ClearRegValue(HKEY_LOCAL_MACHINE, "Software\\KESTRAL", "VideoSource");
    ScenarioBuiltIn(&scenario_);
    ASSERT_EQ(1, TVwdmAttach("tunerhw.DLL"));
}

// Undoes the set-up from the user down to the used. The library detaches while the filter module
// and the card still exist, and the module forgets the device before it is unloaded and the device
// released. The device goes before the card it was created on, and the extra chips are deleted
// last because the card's bus was given plain pointers to them.
void QlCardWorld::TearDown()
{
    TVwdmDetach();
    QLwdmSetTickSource(nullptr);
    if (module_) {
        auto setDevice = (KsProxySetDeviceFn)(void*)GetProcAddress(module_, "KsProxySetDevice");
        if (setDevice)
            setDevice(nullptr);
        FreeLibrary(module_);
        module_ = nullptr;
    }
    if (device_)
        device_->Release();
    device_ = nullptr;
    if (card_)
        card_->Release();
    card_ = nullptr;
    for (AnsweringChip* chip : extraChips_)
        delete chip;
    extraChips_.clear();
    QLwdmStateReset();
    APStateReset();
    // Only a successful CoInitializeEx, S_FALSE included, may be balanced by CoUninitialize.
    if (SUCCEEDED(com_))
        CoUninitialize();
    LibWorld::TearDown();
}

// Call it once per test, before Load, since the filters reach the card only through the device
// handed to their module here. An assertion that fails midway leaves the members made so far, and
// TearDown copes with the null ones.
void QlCardWorld::StartCard()
{
    ASSERT_EQ(S_OK, CardModel::Create(scenario_, &clock_, &card_));
    for (AnsweringChip* chip : extraChips_)
        ASSERT_TRUE(card_->Bus().Attach(chip));
    ASSERT_EQ(S_OK, CardDeviceCreateOn(card_, &device_));
    const std::string path = RegisteredModule();
    ASSERT_FALSE(path.empty()) << "the card's filters are not registered in the prefix";
    // Loading by the registered path gives the same module instance that COM will use in this
    // process, so the device set here is the one its filters see.
    module_ = LoadLibraryA(path.c_str());
    ASSERT_TRUE(module_) << path;
    auto setDevice = (KsProxySetDeviceFn)(void*)GetProcAddress(module_, "KsProxySetDevice");
    ASSERT_TRUE(setDevice);
    setDevice(device_);
    Mark();
}

void QlCardWorld::WriteCardKey(const std::string& file, const char* model)
{
    ASSERT_TRUE(CardKeyWrite(file, model)) << file << " [" << model << "]";
}

void QlCardWorld::SetCardValue(const char* name, DWORD value)
{
    RegSetDword(HKEY_LOCAL_MACHINE, "Software\\Morvane\\QLTV", name, value);
}

void QlCardWorld::SetCardText(const char* name, const char* text)
{
    RegSetString(HKEY_LOCAL_MACHINE, "Software\\Morvane\\QLTV", name, text);
}

int QlCardWorld::Load()
{
    const int result = SetTVParam(TVP_LOAD_DRIVER, TV_DRV_QL5840);
    // Drops the start-up traffic from what Bus() returns, so a test sees just the transfers it
    // causes afterwards.
    Mark();
    return result;
}

void QlCardWorld::Mark()
{
    // The mark is a running count of transfers, not an index into the log, so it stays valid when
    // the log no longer holds its oldest entries.
    mark_ = card_ ? card_->Bus().LogTotal() : 0;
}

std::vector<std::string> QlCardWorld::Bus()
{
    std::vector<std::string> lines;
    if (!card_)
        return lines;
    const std::vector<I2C_LOG_ENTRY> log = card_->Bus().Log();
    const DWORD total = card_->Bus().LogTotal();
    // With 500 transfers in total and 200 still in the log, log[0] is number 300; a mark of 350
    // then skips the first 50 entries.
    const DWORD first = total - (DWORD)log.size(); // sequence number of log[0]
    for (size_t i = 0; i < log.size(); i++) {
        if (first + i >= mark_)
            lines.push_back(WithoutTime(I2cLogLine(log[i])));
    }
    return lines;
}

std::vector<std::string> QlCardWorld::BusAt(BYTE address)
{
    char head[8];
    // Two hex digits and a space, the three characters compared below, so the address matches only
    // at the start of a line.
    wsprintfA(head, "%02X ", address);
    std::vector<std::string> lines;
    for (const std::string& line : Bus()) {
        if (line.compare(0, 3, head) == 0)
            lines.push_back(line);
    }
    return lines;
}

// Gives -1 when the module is not loaded or lacks the export, which keeps "cannot tell" apart from
// a count of 0.
LONG QlCardWorld::LiveObjects()
{
    auto live =
        module_ ? (KsProxyLiveObjectsFn)(void*)GetProcAddress(module_, "KsProxyLiveObjects") : nullptr;
    return live ? live() : -1;
}

} // namespace tunerhw_test
