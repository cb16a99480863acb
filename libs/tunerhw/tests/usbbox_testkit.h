// What the tests of the USB boxes' back-ends (SunPlus, Winbond) share: the library loaded at run time from
// the build, a card key written by the card configuration utility's writer, the stand-in drivers' logs as
// lines, and the library log's texts.
#pragma once

#include "cardkey_writer.h"
#include "regsnapshot.h"
#include "tvcmd_testenv.h"

#include "tunerhw/tvparam.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tunerhw_test
{

// The card values both boxes start from: the decoder and tuner at their default addresses, inputs of 1 for
// the decoder's usual inputs, the camera on an input of its own.
inline Card UsbCardDefaults()
{
    return {
        {"Company", "Test Boards"}, {"Product", "USB-TV"}, {"Function", "TV+FM"},   {"AgpioStart", "0x0"},
        {"AudioTV", "0x1"},         {"AudioFM", "0x2"},    {"AudioLine", "0x0"},    {"AudioNC", "0x3"},
        {"TunerI2C", "0x0"},        {"TunerBrand", "0x1"}, {"Saa711I2C", "0x0"},    {"VideoComposite", "0x1"},
        {"VideoSVideo", "0x1"},     {"VideoTuner", "0x1"}, {"VideoCamera", "0xC4"}, {"RemoteI2C", "0x0"},
    };
}

// A stand-in driver's log export as lines.
inline std::vector<std::string> StandinLines(int (*log)(char*, int))
{
    const int size = log(nullptr, 0);
    std::string text(size > 0 ? size : 1, '\0');
    log(&text[0], size);
    text.resize(size > 0 ? size - 1 : 0);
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

inline std::vector<std::string> LinesStarting(const std::vector<std::string>& lines, const std::string& begin)
{
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.compare(0, begin.size(), begin) == 0)
            out.push_back(line);
    return out;
}

// The shipped tunerhw.dll on a box whose stand-in driver the test registered.
class UsbBox : public LibWorld
{
  protected:
    UsbBox(const char* cardKey, const char* model) : cardKey_(cardKey), model_(model) {}
    void SetUp() override
    {
        LibWorld::SetUp();
        com_ = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        cardFile_ = dir_ + "\\usbcard.ini";
        testsupport::RemoveFile(scenario_.path());
    }
    void TearDown() override
    {
        lib_.reset();
        if (SUCCEEDED(com_))
            CoUninitialize();
        LibWorld::TearDown();
    }

    void WriteCard(const Card& card)
    {
        Card values = UsbCardDefaults();
        for (const auto& kv : card)
            values[kv.first] = kv.second;
        ASSERT_TRUE(WriteCardKey(cardFile_, model_, cardKey_, values));
    }
    // The library loaded and asked for the driver type; its result.
    int Load(int devId)
    {
        lib_.reset(new DllLibrary(testsupport::HostPathToWin(TUNERHW_DLL_PATH)));
        EXPECT_TRUE(lib_->set && lib_->get);
        return lib_->set ? lib_->set(TVP_LOAD_DRIVER, devId) : -100;
    }
    int Set(DWORD command, int value) { return lib_->set(command, value); }
    int Get(DWORD command) { return lib_->get(command); }

    DWORD CardDword(const char* name) const
    {
        DWORD value = 0xDEADBEEF;
        RegGetDword(HKEY_LOCAL_MACHINE, cardKey_, name, &value);
        return value;
    }
    bool Logged(const std::string& text) const
    {
        for (const std::string& line : LogLines()) {
            const size_t eq = line.find('=');
            if ((eq == std::string::npos ? line : line.substr(eq + 1)) == text)
                return true;
        }
        return false;
    }
    void Country(const char* country)
    {
        if (*country)
            WritePrivateProfileStringA("Country", "Country", country, settings_.c_str());
        else
            WritePrivateProfileStringA("Country", nullptr, nullptr, settings_.c_str());
    }
    // The TV program's window, which FM tuning asks for.
    void PublishTvWindow(const CountingWindow& tv) { SetFolder("hWndVFW", tv.Decimal()); }

    const char* cardKey_;
    const char* model_;
    HRESULT com_ = E_FAIL;
    std::string cardFile_;
    std::unique_ptr<DllLibrary> lib_;
    testsupport::ScopedFile scenario_{testsupport::WinDirFile("QLCARD.INI")};
    RegKeySnapshot card_{HKEY_LOCAL_MACHINE, cardKey_};
    RegKeySnapshot tv1Key_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1"};
};

} // namespace tunerhw_test
