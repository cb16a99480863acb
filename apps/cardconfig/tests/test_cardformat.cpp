// The card description file as the utility reads it, shows it and rewrites it: the value rules, the model
// list, the dialog's listing, and the rewritten file and registry script compared line by line with files
// worked out by hand from the fixture.
#include "cardtest.h"

#include "cardcore/cardformat.h"
#include "cardcore/cardrenew.h"

#include <gtest/gtest.h>

using namespace cardtest;

namespace
{

TEST(CardValues, TextsEndAtACommentWithTabsAsSpaces)
{
    const struct {
        const char* raw;
        const char* text;
    } cases[] = {
        {"Board B      ; the second board", "Board B"},
        {"  = Software\\Morvane\\QLTV", "Software\\Morvane\\QLTV"},
        {"(c) Maker\t2002\t", "(c) Maker 2002"},
        {"TV+FM;", "TV+FM"},
        {"; all comment", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, CardParseText(c.raw)) << c.raw;
    EXPECT_EQ(std::string(63, 'p'), CardTextCut(std::string(70, 'p'), CARD_TEXT_CHARS));
}

TEST(CardValues, NumbersAreHexadecimalWithAComment)
{
    const struct {
        const char* raw;
        uint32_t value;
        const char* comment;
    } cases[] = {
        {"0x2254 ; PT2254 chip", 0x2254, "PT2254 chip"},
        {"10", 16, ""}, // written as if decimal, read as hexadecimal
        {"0X1f", 0x1F, ""},
        {"12x34", 0x34, ""}, // an X starts the value again
        {"ffffFFFF", 0xFFFFFFFF, ""},
        {"7g9 ; seven", 7, "seven"},
        {"", 0, ""},
        {"1 ;;  two; three", 1, "two; three"},
        {"2 ; 0123456789012345678901234567890123456789", 2, "012345678901234567890123456789"},
    };
    for (const auto& c : cases) {
        std::string comment = "old";
        EXPECT_EQ(c.value, CardParseNumber(c.raw, &comment)) << c.raw;
        EXPECT_EQ(c.comment, comment) << c.raw;
    }
}

// Missing keys take their defaults (the three video inputs are there unless said otherwise), an empty value
// is 0, and the audio processor comes from AgpioStart when the model names none.
TEST(CardValues, ModelDefaultsAndTheDerivedAudioProcessor)
{
    const CardIni ini(Fixture("models.INI"));
    const CARD_MODEL a = CardModelRead(ini, "Board A");
    EXPECT_EQ(0u, a.number[CardNumberIndex("VideoComposite")]) << "present with no value";
    EXPECT_EQ(1u, a.number[CardNumberIndex("VideoSVideo")]);
    EXPECT_EQ(1u, a.number[CardNumberIndex("VideoTuner")]);
    EXPECT_EQ(0u, a.number[CardNumberIndex("VideoCamera")]);
    EXPECT_EQ(16u, a.number[CardNumberIndex("AgpioStart")]);
    EXPECT_EQ("(c) Maker 2002", a.text[CARD_COPYRIGHT]);
    EXPECT_EQ("Maker Corp", a.text[CARD_COMPANY]);

    const struct {
        uint32_t audioProcessor, agpioStart, stored;
    } cases[] = {
        {0x2254, 0x8415, 0x2254}, {0, 0x8415, 0x8415}, {0, 0x1000, 0x1000}, {0, 0x0FFF, 0}, {0, 0, 0},
    };
    for (const auto& c : cases) {
        CARD_MODEL m;
        m.number[CARD_AUDIO_PROCESSOR] = c.audioProcessor;
        m.number[CardNumberIndex("AgpioStart")] = c.agpioStart;
        EXPECT_EQ(c.stored, CardAudioProcessor(m)) << std::hex << c.audioProcessor << " " << c.agpioStart;
        EXPECT_EQ(c.stored, CardStoredNumber(m, CARD_AUDIO_PROCESSOR));
    }
}

class CardList : public ::testing::Test
{
  protected:
    std::vector<int> Numbers(const char* body, CARD_LIST_WHICH which)
    {
        testsupport::WriteFileBytes(file_.path(), body);
        std::vector<int> numbers;
        for (const CARD_LIST_ENTRY& e : CardModelList(CardIni(file_.path()), which))
            numbers.push_back(e.number);
        return numbers;
    }
    testsupport::ScopedFile file_{testsupport::ExeDir() + "\\cardlist.INI"};
};

TEST_F(CardList, TenMissingKeysEndTheList)
{
    const char* products = "[A]\r\nProduct=a\r\n[B]\r\nProduct=b\r\n[Bare]\r\nCompany=c\r\n";
    // Keys 06 to 15 missing: the list ends before 16.
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}),
              Numbers((std::string("[TV Card]\r\n01=A\r\n02=B\r\n03=A\r\n04=B\r\n05=A\r\n16=B\r\n") + products).c_str(),
                      CARD_LIST_OFFERED));
    // A model without a product is not offered, and its key does not count as missing: 05 to 13 are nine.
    EXPECT_EQ((std::vector<int>{1, 14}),
              Numbers((std::string("[TV Card]\r\n01=A\r\n04=Bare\r\n14=B\r\n") + products).c_str(),
                      CARD_LIST_OFFERED));
    EXPECT_EQ((std::vector<int>{1, 4, 14}),
              Numbers((std::string("[TV Card]\r\n01=A\r\n04=Bare\r\n14=B\r\n") + products).c_str(), CARD_LIST_ALL));
}

TEST_F(CardList, KeysGoUpTo128WithThreeDigits)
{
    std::string body = "[TV Card]\r\n";
    for (int n = 1; n <= 130; n++)
        body += CardListKey(n) + "=A\r\n";
    body += "[A]\r\nProduct=a\r\n";
    const std::vector<int> numbers = Numbers(body.c_str(), CARD_LIST_OFFERED);
    ASSERT_EQ(128u, numbers.size());
    EXPECT_EQ(128, numbers.back());
    EXPECT_EQ("09", CardListKey(9));
    EXPECT_EQ("100", CardListKey(100));
}

TEST(CardListing, TextsThenNumbersInThreeGroups)
{
    const CardIni ini(Fixture("models.INI"));
    const std::vector<std::string> a = CardModelListing(CardModelRead(ini, "Board A"));
    ASSERT_EQ(5u + 1 + 38 + 1 + 20 + 1 + 40, a.size());
    const std::vector<std::string> head(a.begin(), a.begin() + 9);
    const std::vector<std::string> expected = {
        "HKey            \t: CardCfgTestA",
        "Company         \t: Maker Corp",
        "Product         \t: Board A",
        "Function        \t: TV",
        "VideoSrc        \t: Nothing here",
        "",
        "AudioProcessor  \t: 0000 2254",
        "AgpioStart      \t: 0000 0010",
        "AgpioEnd        \t: 0000 0000",
    };
    EXPECT_EQ(expected, head);
    EXPECT_EQ("VideoSVideo     \t: 0000 0001", a[5 + 1 + 32]);
    EXPECT_EQ("", a[5 + 1 + 38]);
    EXPECT_EQ("RemoteDecoder   \t: 0000 0001", a[5 + 1 + 38 + 1 + 1]);
    EXPECT_EQ("", a[5 + 1 + 38 + 1 + 20]);
    EXPECT_EQ("RemoteKey39     \t: 0000 001F", a.back());

    // No copyright or company: those lines are left out; the derived processor is shown.
    const std::vector<std::string> b = CardModelListing(CardModelRead(ini, "Board B"));
    ASSERT_GE(b.size(), 6u);
    EXPECT_EQ("HKey            \t: CardCfgTestB", b[0]);
    EXPECT_EQ("Product         \t: Board B", b[1]);
    EXPECT_EQ("AudioProcessor  \t: 0000 8415", b[5]);

    CARD_MODEL big;
    big.number[CardNumberIndex("RemoteCode")] = 0x12345678;
    const std::vector<std::string> c = CardModelListing(big);
    EXPECT_EQ("RemoteCode      \t: 1234 5678", c[1 + 38 + 1]);
}

// The rewritten description file and the registry script of its default model, against the files worked out
// by hand from the fixture: every model kept (the one without a card key too), the list renumbered without
// gaps with DefExec following its model, all forty remote keys.
TEST(CardRenew, RewrittenFileAndScriptLineByLine)
{
    const CardIni ini(Fixture("models.INI"));
    std::vector<std::string> shown;
    const std::vector<std::string> renew = CardRenewLines(ini, [&](const std::string& s) { shown.push_back(s); });
    const std::vector<std::string> expected = testsupport::ReadLines(Fixture("models.INN"));
    ASSERT_EQ(expected.size(), renew.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(expected[i], renew[i]) << "line " << i + 1;
    EXPECT_EQ((std::vector<std::string>{"Board A", "Board B", "No Product", "Board Keyless"}), shown);

    const std::vector<std::string> script = CardScriptLines(ini);
    const std::vector<std::string> expectedScript = testsupport::ReadLines(Fixture("models.IZN"));
    ASSERT_EQ(expectedScript.size(), script.size());
    for (size_t i = 0; i < expectedScript.size(); i++)
        EXPECT_EQ(expectedScript[i], script[i]) << "line " << i + 1;

    EXPECT_EQ("cardconfig.IZN", CardScriptName("cardconfig.INN"));
    EXPECT_EQ("a\r\nb\r\n", CardJoinLines({"a", "b"}, "\r\n"));
}

} // namespace
