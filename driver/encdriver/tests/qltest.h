// The encoder chip library's tests: the library's test driver under kshost on the bridge model, with the card's
// encoder chip on the DEBI bus and a card clock that moves only as the driver waits (every stall and delay of
// the loader is exact card time). The word files' registry values are the test's, restored afterwards.
#pragma once

#include "card/encchiphost.h"
#include "spcichantest.h"
#include "tests/qltest/qlproto.h"

#include <stdio.h>

#include <string>
#include <vector>

class QlTest : public SpciChannelTest
{
  protected:
    const char* DriverName() override { return "qltestdrv"; }

    void SetUp() override
    {
        SaveValue("HdrFilePath", &savedHeader_);
        SaveValue("ParFilePath", &savedParam_);
        SetPath("HdrFilePath", "");
        SetPath("ParFilePath", "");
        SpciChannelTest::SetUp();
        chip_.reset(new EncoderChipHost(*bridge_, *debi_));
        // The work buffer of the capture port holds the RPS program.
        ASSERT_EQ(kSuccess, CallStatus(QL_OP_SETUP, {122880, 0}));
        bridge_->ClearLog();
        debi_->ClearLog();
    }

    void TearDown() override
    {
        // The driver goes before the chip it drives, and the chip before the bridge's engines.
        if (chip_)
            chip_->Halt();
        Stop();
        if (driver_) {
            EXPECT_EQ(kSuccess, KsHostUnloadDriver(driver_));
        }
        driver_ = nullptr;
        chip_.reset();
        SpciChannelTest::TearDown();
        RestoreValue("HdrFilePath", savedHeader_);
        RestoreValue("ParFilePath", savedParam_);
        for (const std::string& file : files_)
            DeleteFileA(file.c_str());
    }

    long CallStatus(unsigned long op, const std::vector<unsigned long>& args, QlTestResult* result = nullptr,
                    const QlTestFields* fields = nullptr)
    {
        struct {
            KSPROPERTY property;
            QlTestCall call;
        } request = {};
        request.property.Set = kQlSet;
        request.property.Id = QLTEST_PROP_CALL;
        request.property.Flags = KSPROPERTY_TYPE_GET;
        request.call.op = op;
        for (size_t i = 0; i < args.size() && i < 4; ++i)
            request.call.arg[i] = args[i];
        if (fields)
            request.call.fields = *fields;
        std::unique_ptr<QlTestResult> out(new QlTestResult());
        unsigned long returned = 0;
        long status = KsClassDeviceProperty(class_, &request, sizeof(request), out.get(), sizeof(*out), &returned);
        if (result)
            *result = *out;
        return status;
    }

    QlTestResult Ql(unsigned long op, const std::vector<unsigned long>& args = {},
                    const QlTestFields* fields = nullptr)
    {
        QlTestResult result = {};
        EXPECT_EQ(kSuccess, CallStatus(op, args, &result, fields)) << "operation " << op;
        return result;
    }

    QlTestFields Fields() { return Ql(QL_OP_GET).fields; }

    // A word file in the temporary folder, deleted at the end.
    std::string WriteFile(const std::string& text)
    {
        char folder[MAX_PATH], path[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        GetTempFileNameA(folder, "qlw", 0, path);
        FILE* file = fopen(path, "wb");
        EXPECT_NE(nullptr, file);
        if (file) {
            fwrite(text.data(), 1, text.size(), file);
            fclose(file);
        }
        files_.push_back(path);
        return path;
    }

    // Words as the TV application writes them: "%04hx" and a line end each.
    static std::string WordsText(const std::vector<WORD>& words)
    {
        std::string text;
        char line[16];
        for (WORD w : words) {
            snprintf(line, sizeof(line), "%04hx\r\n", w);
            text += line;
        }
        return text;
    }

    static void SetPath(const char* name, const std::string& path)
    {
        HKEY key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kQuarLon, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
            return;
        if (path.empty())
            RegDeleteValueA(key, name);
        else
            RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)path.c_str(), (DWORD)path.size() + 1);
        RegCloseKey(key);
    }

    // The chip's header words (as they stand in its memory) and parameter block.
    std::vector<WORD> ChipHeader() { return chip_->HeaderWords(); }
    std::vector<WORD> ChipParams() { return chip_->Parameters(); }

    // A reset pulse for the half the mode names (1 encoding, 0 decoding).
    void ResetAs(unsigned long mode)
    {
        QlTestFields f = Fields();
        f.mode = mode;
        Ql(QL_OP_SET, {}, &f);
        Ql(QL_OP_RESET);
    }

    const GUID kQlSet = QLTEST_PROPSET_BYTES;
    static constexpr const char* kQuarLon = "Software\\Quar Lon";
    std::unique_ptr<EncoderChipHost> chip_;

  private:
    struct Saved {
        bool present = false;
        std::string value;
    };

    static void SaveValue(const char* name, Saved* saved)
    {
        char text[1024];
        DWORD size = sizeof(text), type = 0;
        HKEY key;
        saved->present = false;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kQuarLon, 0, KEY_READ, &key))
            return;
        if (!RegQueryValueExA(key, name, nullptr, &type, (BYTE*)text, &size) && type == REG_SZ) {
            saved->present = true;
            saved->value.assign(text, size ? size - 1 : 0);
        }
        RegCloseKey(key);
    }

    static void RestoreValue(const char* name, const Saved& saved)
    {
        SetPath(name, saved.present ? saved.value : std::string());
    }

    Saved savedHeader_, savedParam_;
    std::vector<std::string> files_;
};
