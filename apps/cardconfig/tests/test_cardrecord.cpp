// The card record a model becomes: its card key's values and the TV programs' settings that follow from it,
// for a table of models of a fixture file (values worked out by hand from it).
#include "cardtest.h"

#include "cardkey/cardkey.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace cardtest;

namespace
{

const char kRoot[] = "Software\\Morvane\\CardCfgRec";

struct INI_KEY {
    const char* section;
    const char* key;
    const char* value; // "<none>" when not written
};

struct RECORD_CASE {
    const char* model;
    CARD_WRITE_RESULT result;
    std::vector<std::pair<const char*, const char*>> values; // registry values, "<missing>" when not written
    std::vector<INI_KEY> settings;
    int valueCount; // values in the card key, -1 for no key
};

class CardRecord : public ::testing::Test
{
  protected:
    testsupport::ScopedFile settings_{testsupport::ExeDir() + "\\cardrecord_FM.INI"};
    GoneKey root_{kRoot};
};

TEST_F(CardRecord, ModelsBecomeCardKeysAndSettings)
{
    const RECORD_CASE cases[] = {
        {"Chip2254",
         CARD_WRITTEN,
         {{"AudioProcessor", "8788"}, {"Company", "Maker"}, {"Product", "Chip 2254"}, {"Function", "TV"},
          {"Copyright", "<missing>"}, {"VideoSrc", "<missing>"}, {"HKey", "<missing>"}, {"VideoTuner", "1"}},
         {{"AV", "Processor", "16"}, {"FM", "Disable", "1"}, {"VFW", "DefaultVideo", "Quarlon 5840 PCI Capture"},
          {"VideoDevice", "Default", "Quarlon 5840 PCI Capture"}, {"Source", "Composite", "1"},
          {"Source", "Air", "1"}, {"Source", "Cable", "1"}, {"Source", "Camera", "0"}},
         98 + 3},
        {"FromAgpio",
         CARD_WRITTEN,
         {{"AudioProcessor", "33813"}, {"AgpioStart", "33813"}},
         {{"AV", "Processor", "2"}, {"FM", "Disable", "0"}, {"VFW", "DefaultVideo", "<none>"},
          {"VideoDevice", "Default", "<none>"}},
         98 + 2},
        {"LowAgpio",
         CARD_WRITTEN,
         {{"AudioProcessor", "0"}, {"AgpioStart", "4095"}},
         {{"AV", "Processor", "0"}, {"FM", "Disable", "<none>"}},
         98 + 2},
        {"Inputs",
         CARD_WRITTEN,
         {{"Copyright", "(c) Inputs"}, {"AudioProcessor", "4660"}, {"VideoSVideo", "1"}, {"TunerBrand", "16"},
          {"RemoteKey39", "117"}, {"AudioMTS", "<missing>"}},
         {{"AV", "Processor", "4660"}, {"AV", "UsbAudio", "2"}, {"TV", "I2C", "194"}, {"TV", "Brand", "16"},
          {"Source", "Composite", "0"}, {"Source", "SVHS", "1"}, {"Source", "Air", "0"}, {"Source", "Cable", "0"},
          {"Source", "Camera", "1"}, {"Source", "Lumicam", "3"}, {"Remote", "Remote", "1"},
          {"FM", "Disable", "<none>"}},
         98 + 2},
        {"NoKey", CARD_NO_HKEY, {}, {{"AV", "Processor", "<none>"}, {"FM", "Disable", "<none>"}}, -1},
        // Cut to 63 characters the path would name another key: nothing is written.
        {"LongKey", CARD_HKEY_TOO_LONG, {}, {{"AV", "Processor", "<none>"}, {"FM", "Disable", "<none>"}}, -1},
        // 63 characters are a card key: the one the long key would have named, cut.
        {"Key63", CARD_WRITTEN, {{"Product", "Key 63"}}, {{"FM", "Disable", "<none>"}}, 98 + 1},
    };
    const CardIni ini(Fixture("records.INI"));
    for (const RECORD_CASE& c : cases) {
        SCOPED_TRACE(c.model);
        testsupport::RemoveFile(settings_.path());
        const CARD_MODEL model = CardModelRead(ini, c.model);
        const std::string fullKey = model.text[CARD_HKEY];
        EXPECT_EQ(c.result, CardRecordWrite(model, settings_.c_str()));
        const std::string key = fullKey.empty() ? std::string(kRoot) + "\\" + c.model : fullKey;
        EXPECT_EQ(c.valueCount, KeyValueCount(key.c_str()));
        for (const auto& v : c.values)
            EXPECT_EQ(v.second, KeyValue(key.c_str(), v.first)) << v.first;
        for (const INI_KEY& s : c.settings)
            EXPECT_EQ(s.value, testsupport::IniFileValue(settings_.path(), s.section, s.key))
                << s.section << " " << s.key;
        if (c.result == CARD_HKEY_TOO_LONG) {
            EXPECT_FALSE(KeyExists(fullKey.c_str()));
            EXPECT_FALSE(KeyExists(fullKey.substr(0, CARD_TEXT_CHARS).c_str())) << "cut, it names another key";
        }
    }
}

// The TV programs know the audio processor by a code of their own; other chips keep their number.
TEST_F(CardRecord, ProcessorCodesOfTheKnownChips)
{
    const std::pair<uint32_t, int> cases[] = {{8788, 16}, {8979, 33}, {8981, 32}, {33813, 2}, {33829, 1}, {0, 0},
                                              {8980, 8980}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, CardProcessorCode(c.first)) << c.first;
}

} // namespace
