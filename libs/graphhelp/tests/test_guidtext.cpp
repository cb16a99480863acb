/*
 * Checks which texts GuidFromText accepts, that a refused text leaves the result untouched, and
 * that the caller's buffer is rewritten in upper case.
 */
#include "graphhelp/graphhelp.h"

#include <gtest/gtest.h>
#include <string.h>

namespace
{

const GUID kExpected = {0x6b1d2e41, 0x5c1a, 0x4f7e, {0x9a, 0x51, 0x0d, 0x5e, 0x2b, 0x7a, 0x9c, 0x01}};
// Differs from kExpected in every field, so a refused text that still wrote part of the result
// would show.
const GUID kSentinel = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};

TEST(GuidFromText, AcceptedAndRefusedTexts)
{
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {"{6b1d2e41-5c1a-4f7e-9a51-0d5e2b7a9c01}", 1},   // lower case in braces
        {"  6B1D2E41-5C1A-4F7E-9A51-0D5E2B7A9C01", 1},   // upper case after blanks, no braces
        {"\t{{6B1D2E41-5C1A-4F7E-9A51-0D5E2B7A9C01", 1}, // tabs and several braces are skipped
        {"6B1D2E41-5C1A-4F7E-9A51-0D5E2B7A9C01 trailing", 1},
        {"6B1D2E41-5C1A-4F7E-9A51-0D5E2B7A9C0G", 0}, // G is no digit
        {"6B1D2E4-15C1A-4F7E-9A51-0D5E2B7A9C01", 0}, // a dash one place off
        {"6B1D2E41-5C1A-4F7E-9A510-D5E2B7A9C01", 0},
        {"6B1D2E41-5C1A-4F7E-9A51-0D5E2B7A9C0", 0}, // 35 characters
        {"{6B1D2E41 5C1A 4F7E 9A51 0D5E2B7A9C01}", 0},
        {"", 0},
        {"  {", 0},
    };
    for (const Case& c : cases) {
        // The parser writes to its text, so each literal is copied to a writable buffer first; the
        // longest has 45 characters.
        char buffer[64];
        strcpy(buffer, c.text);
        GUID g = kSentinel;
        EXPECT_EQ(c.result, GuidFromText(&g, buffer)) << c.text;
        EXPECT_TRUE(IsEqualGUID(c.result ? kExpected : kSentinel, g)) << c.text;
    }
}

TEST(GuidFromText, UpperCasesTheCallersTextInPlace)
{
    char buffer[] = " {6b1d2e41-5c1a-4f7e-9a51-0d5e2b7a9c01}";
    GUID g;
    ASSERT_EQ(1, GuidFromText(&g, buffer));
    // The skipped blank and brace stay in the buffer; only letters change.
    EXPECT_STREQ(" {6B1D2E41-5C1A-4F7E-9A51-0D5E2B7A9C01}", buffer);
    EXPECT_EQ(0, GuidFromText(nullptr, buffer));
    EXPECT_EQ(0, GuidFromText(&g, nullptr));
}

} // namespace
