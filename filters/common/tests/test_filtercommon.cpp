/*
 * Tests four small helpers: the bit writer, the decimal parser, the event wrapper and the registry
 * settings. The bit and number tests compare results with tables, while the event tests probe the
 * raw handle with zero timeouts. The registry tests work at or below one scratch key and use the
 * Win32 calls directly where the stored form itself matters. Return values differ between helpers:
 * the event wrapper answers 0 on success, the registry settings answer 1.
 */
#include "filtercommon/autoevent.h"
#include "filtercommon/bitwriter.h"
#include "filtercommon/parsedecimal.h"
#include "filtercommon/regsettings.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <string>
#include <vector>

using namespace testsupport;

static std::string Hex(const BYTE* p, int n)
{
    std::string s;
    // Four chars fit exactly: a space, two hex digits and the terminating zero.
    char b[4];
    for (int i = 0; i < n; i++) {
        sprintf(b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

TEST(BitWriter, StartCodeAsOneThirtyTwoBitField)
{
    BYTE buf[8] = {};
    BitWriter w(buf);
    w.PutBits32(0x1BA, 32);
    // The value is padded on the left to 32 bits, and the fifth byte shows that nothing was
    // written past the field.
    EXPECT_EQ("00 00 01 BA 00", Hex(buf, 5));
    EXPECT_EQ(4, w.Bytes());
}

TEST(BitWriter, OneBitAfterTwoUsedSetsBitFive)
{
    BYTE buf[2] = {};
    BitWriter w(buf);
    w.PutBits8(0, 2);
    w.PutBits8(1, 1);
    // Bits fill a byte from the top: the two zeros take bits 7 and 6, so the 1 lands in bit 5,
    // which is 0x20.
    EXPECT_EQ(0x20, buf[0]);
    EXPECT_EQ(0, w.ByteIndex());
    EXPECT_EQ(3, w.BitsUsed());
}

TEST(BitWriter, FieldsCrossByteBoundariesAndKeepOnlyTheirLowBits)
{
    // Each case starts at bit offset lead in a zeroed buffer. For 0x123 in 9 bits, 100100011
    // splits into 10010001 and a leading 1 in the next byte, giving 91 80.
    struct Case {
        int lead; // bits of 0 written first
        DWORD value;
        int n;
        const char* bytes; // the first three bytes afterwards
    } cases[] = {
        {6, 0x7, 3, "03 80 00"},      // 2 bits here, 1 in the next byte
        {0, 0xFFFF, 4, "F0 00 00"},   // only the low 4 bits
        {4, 0x3FFFF, 18, "0F FF FC"}, // 4 high bits first, then two whole bytes
        {0, 0x123, 9, "91 80 00"},       {1, 0xABCDEF, 0, "00 00 00"}, // n = 0 writes nothing
        {0, 0x12345678, 33, "00 00 00"},                               // n out of range for PutBits32
    };
    for (const Case& c : cases) {
        BYTE buf[8] = {};
        BitWriter w(buf);
        w.PutBits8(0, c.lead);
        w.PutBits32(c.value, c.n);
        EXPECT_EQ(c.bytes, Hex(buf, 3)) << c.lead << " " << c.n;
    }
    BYTE buf[4] = {};
    BitWriter w(buf);
    w.PutBits8(0xFF, 9);
    w.PutBits8(0xFF, -1);
    EXPECT_EQ("00 00", Hex(buf, 2)) << "n out of range for PutBits8";
    // The position must not move either when a width is refused.
    EXPECT_EQ(0, w.Bytes());
}

TEST(ParseDecimal, LeadingDigitsOnly)
{
    // Neither a sign nor a leading space is skipped, so both give 0. Values too large stop at
    // LONG_MAX, and 2147483646 shows that the limit does not set in one too early.
    struct {
        const char* text;
        long value;
    } cases[] = {
        {"19000x", 19000},
        {"-5", 0},
        {"", 0},
        {"20000", 20000},
        {" 7", 0},
        {"0042", 42},
        {"99999999999999", LONG_MAX},
        {"2147483647", LONG_MAX},
        {"2147483646", 2147483646},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.value, ParseDecimal(c.text)) << c.text;
    EXPECT_EQ(0, ParseDecimal(nullptr));
}

TEST(AutoEvent, LifecycleAnswersZeroOnSuccess)
{
    AutoEvent e;
    EXPECT_EQ(1, e.Set()) << "no event yet";
    // Without an event the wait must fail at once; blocking here would hang the test.
    EXPECT_EQ(1, e.Wait());
    EXPECT_EQ(0, e.Close()) << "closing nothing succeeds";
    ASSERT_EQ(0, e.Create());
    EXPECT_EQ(1, e.Create()) << "one exists already";
    // A zero timeout reads the state without blocking. On an auto-reset event a successful probe
    // would also use up the signal, so these probes stand only where a timeout is expected.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e.Handle(), 0)) << "created non-signalled";
    EXPECT_EQ(0, e.Set());
    EXPECT_EQ(0, e.Wait());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e.Handle(), 0)) << "auto-reset after one wait";
    EXPECT_EQ(0, e.Set());
    EXPECT_EQ(0, e.Reset());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e.Handle(), 0));
    // Nobody is waiting, so only the return value can be checked here.
    EXPECT_EQ(0, e.Pulse());
    EXPECT_EQ(0, e.Close());
    EXPECT_EQ(nullptr, e.Handle());
}

struct SetLaterArgs {
    AutoEvent* event;
    volatile LONG setterWasHere;
};

// A moment after the waiter has started waiting, marks that it got here and only then sets the event.
static DWORD WINAPI SetLater(void* arg)
{
    auto* a = static_cast<SetLaterArgs*>(arg);
    Sleep(50);
    // The mark has to come before the set; the other way round, the woken waiter could still read
    // 0.
    InterlockedExchange(&a->setterWasHere, 1);
    a->event->Set();
    return 0;
}

TEST(AutoEvent, WaitReturnsWhenAnotherThreadSets)
{
    AutoEvent e;
    ASSERT_EQ(0, e.Create());
    SetLaterArgs args = {&e, 0};
    HANDLE t = CreateThread(nullptr, 0, SetLater, &args, 0, nullptr);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(0, e.Wait());
    // Exchanging 0 for 0 is an atomic read that leaves the value as it is.
    EXPECT_EQ(1, InterlockedCompareExchange(&args.setterWasHere, 0, 0)) << "the wait returned before the set";
    // The thread uses args and e on this stack frame, so it must end before the test returns.
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
}

static const char* kScratch = "Software\\Quarlon\\DSFilters\\FilterCommonTest";

TEST(RegSettings, MissingKeyGivesDefaultsAndLeavesBufferAlone)
{
    ScratchRegKey scratch(HKEY_CURRENT_USER, kScratch);
    RegSettings s(HKEY_CURRENT_USER, (std::string(kScratch) + "\\Absent").c_str());
    EXPECT_EQ(19000u, s.GetDword("DTSStart", 19000));
    char buf[16] = "untouched";
    EXPECT_EQ(0, s.GetString("PSFileName", buf, sizeof(buf)));
    EXPECT_STREQ("untouched", buf);
}

TEST(RegSettings, WritesCreateTheKeyAndReadBack)
{
    ScratchRegKey scratch(HKEY_CURRENT_USER, kScratch);
    RegSettings s(HKEY_CURRENT_USER, (std::string(kScratch) + "\\MPEG2 Mux").c_str());
    EXPECT_EQ(1, s.SetDword("AudioPtsStart", 20000));
    // The default differs from the stored 20000, so falling back to it cannot pass for a
    // successful read.
    EXPECT_EQ(20000u, s.GetDword("AudioPtsStart", 1));
    EXPECT_EQ(1, s.SetString("PSFileName", "C:\\ZU2000.MPG"));
    char buf[260] = {};
    EXPECT_EQ(1, s.GetString("PSFileName", buf, sizeof(buf)));
    EXPECT_STREQ("C:\\ZU2000.MPG", buf);

    // The terminating zero is stored with the text.
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(kScratch) + "\\MPEG2 Mux").c_str(),
                                           0, KEY_QUERY_VALUE, &key));
    DWORD type = 0, size = 0;
    // The null data pointer asks for type and size alone; the path's 13 characters and the zero
    // make 14 bytes.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "PSFileName", nullptr, &type, nullptr, &size));
    EXPECT_EQ((DWORD)REG_SZ, type);
    EXPECT_EQ(strlen("C:\\ZU2000.MPG") + 1, size);
    RegCloseKey(key);
}

TEST(RegSettings, NumberStoredAsTextGivesItsFirstFourBytes)
{
    ScratchRegKey scratch(HKEY_CURRENT_USER, kScratch);
    RegSettings s(HKEY_CURRENT_USER, kScratch);
    ASSERT_EQ(1, s.SetString("DTSStart", "19000"));
    // The first character becomes the lowest byte: "1900" reads as 0x30303931. The default of 5 is
    // not used, although the value is text.
    EXPECT_EQ((DWORD)('1' | '9' << 8 | '0' << 16 | '0' << 24), s.GetDword("DTSStart", 5));
    ASSERT_EQ(1, s.SetString("Short", "ab"));
    // Only three bytes are stored, 'a', 'b' and the zero; the missing fourth must read as 0,
    // giving 0x6261.
    EXPECT_EQ((DWORD)('a' | 'b' << 8), s.GetDword("Short", 5));
}

TEST(RegSettings, TextLongerThanTheBufferFailsAndStaysInside)
{
    ScratchRegKey scratch(HKEY_CURRENT_USER, kScratch);
    RegSettings s(HKEY_CURRENT_USER, kScratch);
    ASSERT_EQ(1, s.SetString("Name", "0123456789"));
    char buf[12];
    memset(buf, 'x', sizeof(buf));
    // Ten digits and the zero need 11 bytes, so a size of 8 fails and 11 is the smallest that
    // works.
    EXPECT_EQ(0, s.GetString("Name", buf, 8));
    EXPECT_EQ('x', buf[0]) << "left as it was";
    EXPECT_EQ(1, s.GetString("Name", buf, 11));
    EXPECT_STREQ("0123456789", buf);

    // A value without a terminating zero that fills the buffer still ends inside it.
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, kScratch, 0, KEY_SET_VALUE, &key));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Raw", 0, REG_BINARY, (const BYTE*)"abcd", 4));
    RegCloseKey(key);
    memset(buf, 'x', sizeof(buf));
    // Four raw bytes fill the stated size, so the last one gives way to the zero and "abc"
    // remains. The untouched buf[4] shows that nothing was written past that size.
    EXPECT_EQ(1, s.GetString("Raw", buf, 4));
    EXPECT_STREQ("abc", buf);
    EXPECT_EQ('x', buf[4]);
}
