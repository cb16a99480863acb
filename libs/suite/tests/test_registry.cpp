/*
 * Checks the registry helpers by pairing them with plain Windows API calls. SetRaw stores values
 * the helpers could not write and Query shows what a helper really stored, so a mistake shared by
 * a helper's reading and writing side does not hide itself. One table of typed values drives both
 * DWORD readers. The tests work below one key of their own, and the ScratchRegKey comes before the
 * first write there.
 */
#include "suite/registry.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

using namespace testsupport;

namespace
{

// Several tests spell this path out again in longer literals, so a change here has to be made
// there as well.
const char* const kKey = "Software\\QuarlonSuiteTest";

// Takes type and size as given, which allows text without its ending zero or a value of no bytes.
// A failed ASSERT leaves only this helper; the calling test runs on.
void SetRaw(HKEY root, const char* subkey, const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(k, name, 0, type, static_cast<const BYTE*>(data), size));
    RegCloseKey(k);
}

// The stored value's type and bytes, as another program would see them; type 0 when missing.
struct Stored {
    DWORD type = 0;
    std::string bytes;
};
// Opens the key without creating it, so looking never changes what is looked at. A value over 256
// bytes fails the query and comes back as type 0, just like a missing one.
Stored Query(HKEY root, const char* subkey, const char* name)
{
    Stored s;
    HKEY k;
    if (RegOpenKeyExA(root, subkey, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS)
        return s;
    char buf[256];
    DWORD size = sizeof(buf), type = 0;
    if (RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS) {
        s.type = type;
        s.bytes.assign(buf, size);
    }
    RegCloseKey(k);
    return s;
}

// Gives 0 for a missing value and for any size other than four bytes, so a test that expects 0 has
// to check the type as well.
DWORD StoredDword(HKEY root, const char* subkey, const char* name)
{
    Stored s = Query(root, subkey, name);
    DWORD v = 0;
    if (s.bytes.size() == 4)
        memcpy(&v, s.bytes.data(), 4);
    return v;
}

struct ValueCase {
    const char* why;
    DWORD type;
    std::string data;
    DWORD expected;
    // Kept apart from the expected number because 0 can be a proper reading: the text "abc" reads
    // as 0 and stays, while 33 binary bytes read as 0 and are replaced.
    bool usable; // false: RegReadDwordDefault replaces it by the default
};

// Counts the ending zero as stored data, as REG_SZ values normally do: "42" becomes three bytes.
std::string Sz(const char* text)
{
    return std::string(text, strlen(text) + 1);
}

// Binary data is read little-endian from its first four bytes: AA BB is padded to AA BB 00 00 and
// gives 0xBBAA. Text is read as a signed decimal number, so "-5" wraps to 0xFFFFFFFB and
// thirty-one sevens stop at 0x7FFFFFFF. The size limit lies between the 32-byte case, which is
// read, and the 33-byte case, which is not. Explicit lengths keep zero bytes that a plain literal
// would lose.
const ValueCase kValueCases[] = {
    {"dword", REG_DWORD, std::string("\x78\x56\x34\x12", 4), 0x12345678u, true},
    {"binary, first four bytes", REG_BINARY, std::string("\x01\x02\x03\x04\x05\x06", 6), 0x04030201u, true},
    {"short binary reads zero-padded", REG_BINARY, std::string("\xAA\xBB", 2), 0xBBAAu, true},
    {"binary of exactly 32 bytes", REG_BINARY, std::string("\x07") + std::string(31, '\x01'), 0x01010107u,
     true},
    {"binary larger than 32 bytes", REG_BINARY, std::string(33, '\x01'), 0, false},
    {"text stops at the x", REG_SZ, Sz("0x10"), 0, true},
    {"text with a leading blank", REG_SZ, Sz(" 42"), 42, true},
    {"negative text", REG_SZ, Sz("-5"), 0xFFFFFFFBu, true},
    {"text without digits", REG_SZ, Sz("abc"), 0, true},
    {"text of 31 bytes without its zero", REG_SZ, std::string(31, '7'), 0x7FFFFFFFu, true},
    {"text larger than 32 bytes", REG_SZ, Sz("1234567890123456789012345678901234567890"), 0, false},
    {"expandable text is another type", REG_EXPAND_SZ, Sz("42"), 0, false},
    {"multi-text is another type", REG_MULTI_SZ, std::string("42\0\0", 4), 0, false},
};

} // namespace

TEST(Registry, ReadDwordByValueType)
{
    ScratchRegKey key(HKEY_CURRENT_USER, kKey);
    for (const ValueCase& c : kValueCases) {
        // Setting the same name again replaces type and data together, so no case sees anything of
        // the one before.
        SetRaw(HKEY_CURRENT_USER, kKey, "V", c.type, c.data.data(), (DWORD)c.data.size());
        EXPECT_EQ(c.expected, RegReadDword(HKEY_CURRENT_USER, kKey, "V")) << c.why;
    }
    // A missing value and a missing key both read as 0, which a caller cannot tell from a stored
    // 0.
    EXPECT_EQ(0u, RegReadDword(HKEY_CURRENT_USER, kKey, "Missing"));
    EXPECT_EQ(0u, RegReadDword(HKEY_CURRENT_USER, "Software\\QuarlonSuiteTest\\NoSuchKey", "V"));
}

TEST(Registry, ReadDwordDefaultStoresTheDefaultOnlyWhenThereIsNoUsableValue)
{
    ScratchRegKey key(HKEY_CURRENT_USER, kKey);
    for (const ValueCase& c : kValueCases) {
        SetRaw(HKEY_CURRENT_USER, kKey, "V", c.type, c.data.data(), (DWORD)c.data.size());
        // 77 is the expected reading of no table row, so getting it can only mean the default was
        // taken.
        DWORD got = RegReadDwordDefault(HKEY_CURRENT_USER, kKey, "V", 77);
        Stored after = Query(HKEY_CURRENT_USER, kKey, "V");
        if (c.usable) {
            EXPECT_EQ(c.expected, got) << c.why;
            EXPECT_EQ(c.type, after.type) << c.why << ": a usable value is left as it is";
        } else {
            EXPECT_EQ(77u, got) << c.why;
            EXPECT_EQ((DWORD)REG_DWORD, after.type) << c.why;
            EXPECT_EQ(77u, StoredDword(HKEY_CURRENT_USER, kKey, "V")) << c.why;
        }
    }
}

TEST(Registry, ReadDwordDefaultCreatesTheMissingValueThenReadsItBack)
{
    ScratchRegKey key(HKEY_CURRENT_USER, kKey);
    // Nothing here creates this subkey beforehand, so the first call has to make the key, blank in
    // its name included, and then the value.
    const char* sub = "Software\\QuarlonSuiteTest\\Quar Lon";
    EXPECT_EQ(1u, RegReadDwordDefault(HKEY_CURRENT_USER, sub, "Crystal7114_48k", 1));
    Stored s = Query(HKEY_CURRENT_USER, sub, "Crystal7114_48k");
    EXPECT_EQ((DWORD)REG_DWORD, s.type);
    EXPECT_EQ(1u, StoredDword(HKEY_CURRENT_USER, sub, "Crystal7114_48k"));
    // The second call finds the stored default and writes nothing: another default does not replace it.
    EXPECT_EQ(1u, RegReadDwordDefault(HKEY_CURRENT_USER, sub, "Crystal7114_48k", 9));
    EXPECT_EQ(1u, StoredDword(HKEY_CURRENT_USER, sub, "Crystal7114_48k"));
}

TEST(Registry, ReadDwordLMReadsMachineKeyAndStoresThroughThePointer)
{
    ScratchRegKey key(HKEY_LOCAL_MACHINE, kKey);
    RegWriteDword(HKEY_LOCAL_MACHINE, kKey, "tvFormat", 3);
    // A start value that is neither result shows that the pointer is written both times, with 3
    // when found and with 0 when missing.
    DWORD out = 12345;
    EXPECT_EQ(3u, RegReadDwordLM(kKey, "tvFormat", &out));
    EXPECT_EQ(3u, out);
    EXPECT_EQ(0u, RegReadDwordLM(kKey, "Missing", &out));
    EXPECT_EQ(0u, out);
    // The pointer is optional; the result alone carries the value.
    EXPECT_EQ(3u, RegReadDwordLM(kKey, "tvFormat", nullptr));
}

TEST(Registry, WriteCreatesMissingKeysAndSetsTypedValues)
{
    ScratchRegKey key(HKEY_CURRENT_USER, kKey);
    // Two levels are missing below the scratch key, and a single write has to create both.
    const char* deep = "Software\\QuarlonSuiteTest\\Morvane\\WDMTV";
    // The largest DWORD shows that all 32 bits arrive, with no signed conversion on the way.
    EXPECT_EQ(ERROR_SUCCESS, RegWriteDword(HKEY_CURRENT_USER, deep, "TVformat", 0xFFFFFFFFu));
    Stored d = Query(HKEY_CURRENT_USER, deep, "TVformat");
    EXPECT_EQ((DWORD)REG_DWORD, d.type);
    EXPECT_EQ(0xFFFFFFFFu, StoredDword(HKEY_CURRENT_USER, deep, "TVformat"));

    EXPECT_EQ(ERROR_SUCCESS, RegWriteString(HKEY_CURRENT_USER, deep, "tvCountry", "Germany"));
    Stored s = Query(HKEY_CURRENT_USER, deep, "tvCountry");
    EXPECT_EQ((DWORD)REG_SZ, s.type);
    EXPECT_EQ(Sz("Germany"), s.bytes);

    // An empty text is an empty REG_SZ: one zero byte.
    EXPECT_EQ(ERROR_SUCCESS, RegWriteString(HKEY_CURRENT_USER, deep, "Empty", ""));
    Stored e = Query(HKEY_CURRENT_USER, deep, "Empty");
    EXPECT_EQ((DWORD)REG_SZ, e.type);
    EXPECT_EQ(std::string(1, '\0'), e.bytes);

    // Overwriting keeps one value of the new content.
    EXPECT_EQ(ERROR_SUCCESS, RegWriteDword(HKEY_CURRENT_USER, deep, "TVformat", 2));
    EXPECT_EQ(2u, RegReadDword(HKEY_CURRENT_USER, deep, "TVformat"));
}

TEST(Registry, WriteToAKeyThatCannotBeOpenedOrCreatedFailsCleanly)
{
    // A made-up handle that no open call returned, so the writers have to pass on the error of a
    // key they cannot reach.
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7FFF1234));
    EXPECT_NE(ERROR_SUCCESS, RegWriteDword(bogus, "x", "y", 1));
    EXPECT_NE(ERROR_SUCCESS, RegWriteString(bogus, "x", "y", "z"));
    ScratchRegKey key(HKEY_CURRENT_USER, kKey);
    // A null text is an error, unlike the empty text, and type 0 shows that no value was left
    // under the name.
    EXPECT_NE(ERROR_SUCCESS, RegWriteString(HKEY_CURRENT_USER, kKey, "Null", nullptr));
    EXPECT_EQ(0u, Query(HKEY_CURRENT_USER, kKey, "Null").type);
}

TEST(Registry, ReadStringFitsTheBufferOrGivesNullAndAnEmptyText)
{
    ScratchRegKey key(HKEY_CURRENT_USER, kKey);
    RegWriteString(HKEY_CURRENT_USER, kKey, "Product", "Quarlon");
    RegWriteString(HKEY_CURRENT_USER, kKey, "Three", "ABC");
    RegWriteString(HKEY_CURRENT_USER, kKey, "Four", "ABCD");
    RegWriteString(HKEY_CURRENT_USER, kKey, "Empty", "");
    // The reader has to add the missing zero itself. In a buffer of 4, "XYZ" leaves room for it
    // and "WXYZ" does not, so the second read must fail instead of giving unended text.
    SetRaw(HKEY_CURRENT_USER, kKey, "Unterminated3", REG_SZ, "XYZ", 3);
    SetRaw(HKEY_CURRENT_USER, kKey, "Unterminated4", REG_SZ, "WXYZ", 4);
    // A value of no bytes counts as found and reads as an empty text, even with a binary type.
    SetRaw(HKEY_CURRENT_USER, kKey, "NoBytes", REG_BINARY, "", 0);

    struct {
        const char* name;
        int size;
        const char* expected; // null: the read fails
    } cases[] = {
        {"Product", 128, "Quarlon"}, {"Product", 4, nullptr},       {"Three", 4, "ABC"},
        {"Four", 4, nullptr},        {"Four", 5, "ABCD"},           {"Empty", 4, ""},
        {"Unterminated3", 4, "XYZ"}, {"Unterminated4", 4, nullptr}, {"NoBytes", 4, ""},
        {"Missing", 16, nullptr},    {"Product", 1, nullptr},
    };
    // The size includes the ending zero: "ABC" fits 4 bytes, "ABCD" needs 5. Text that does not
    // fit is never shortened; the read fails and the buffer holds "".
    for (auto& c : cases) {
        // Bytes past the caller's size are never touched.
        char area[160];
        memset(area, 'Q', sizeof(area));
        char* got = RegReadString(HKEY_CURRENT_USER, kKey, c.name, area, c.size);
        std::string what = std::string(c.name) + "/" + std::to_string(c.size);
        if (c.expected) {
            // Success returns the caller's own buffer, so the pointer itself is compared, not just
            // the text.
            EXPECT_EQ(area, got) << what;
            EXPECT_STREQ(c.expected, area) << what;
        } else {
            EXPECT_EQ(nullptr, got) << what;
            EXPECT_STREQ("", area) << what;
        }
        for (size_t i = (size_t)c.size; i < sizeof(area); i++)
            ASSERT_EQ('Q', area[i]) << what << " wrote at " << i;
    }

    // Filled beforehand so that the empty text after the failed read must come from the call.
    char area[8] = "zzzzzzz";
    EXPECT_EQ(nullptr,
              RegReadString(HKEY_CURRENT_USER, "Software\\QuarlonSuiteTest\\NoSuchKey", "V", area, 8));
    EXPECT_STREQ("", area);
    // With size 0 there is no room even for an ending zero, and with a null buffer nowhere to put
    // one; both give null.
    EXPECT_EQ(nullptr, RegReadString(HKEY_CURRENT_USER, kKey, "Product", area, 0));
    EXPECT_EQ(nullptr, RegReadString(HKEY_CURRENT_USER, kKey, "Product", nullptr, 8));
}

TEST(Registry, DeleteKeyTreeRemovesTheKeyWithItsSubkeysAndNothingBeside)
{
    ScratchRegKey key(HKEY_CURRENT_USER, kKey);
    const std::string gone = std::string(kKey) + "\\Device";
    // Starts with the same letters as the deleted key, so a deletion that matched by the beginning
    // of the name would take it too.
    const std::string kept = std::string(kKey) + "\\Device2";
    RegWriteString(HKEY_CURRENT_USER, gone.c_str(), "DeviceDesc", "card");
    // Puts a key two levels down, so the deletion has to work through subkeys that have subkeys of
    // their own.
    RegWriteString(HKEY_CURRENT_USER, (gone + "\\Instance\\Control").c_str(), "Value", "x");
    RegWriteString(HKEY_CURRENT_USER, (gone + "\\Instance2").c_str(), "Value", "y");
    RegWriteString(HKEY_CURRENT_USER, kept.c_str(), "DeviceDesc", "other");

    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyTree(HKEY_CURRENT_USER, gone.c_str()));
    HKEY probe;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CURRENT_USER, gone.c_str(), 0, KEY_READ, &probe));
    EXPECT_EQ((DWORD)REG_SZ, Query(HKEY_CURRENT_USER, kept.c_str(), "DeviceDesc").type)
        << "the neighbour stays";
    // Deleting again reports the missing key instead of success, so callers have to expect this
    // code when there was nothing to remove.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyTree(HKEY_CURRENT_USER, gone.c_str()));
    // An empty name would name the root it is given.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteKeyTree(HKEY_CURRENT_USER, ""));
}
