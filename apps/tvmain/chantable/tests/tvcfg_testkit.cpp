/*
 * Builds stored channel tables byte by byte and runs each test in its own scratch folder with
 * recording hooks in place of the screen, message box and allocator. FreshBlock and
 * ConsistentBlock fill a zeroed Block through its setters, and positionsFromMap derives the
 * records' positions once the maps are in. The module under test and the recordings are global
 * state, so SetUp and TearDown both go through ResetModule to keep one test from affecting the
 * next.
 */
#include "tvcfg_testkit.h"

#include <stdio.h>
#include <stdlib.h>

using namespace testsupport;

namespace tvtest
{

uint32_t Block::u32(size_t off) const
{
    return (uint32_t)u8(off) | (uint32_t)u8(off + 1) << 8 | (uint32_t)u8(off + 2) << 16 |
           (uint32_t)u8(off + 3) << 24;
}

// Lowest byte first, matching u32: 0xDEADBEEF is stored as EF BE AD DE.
void Block::set32(size_t off, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        set8(off + i, (uint8_t)(v >> (8 * i)));
}

// Writes all 60 bytes, so nothing of a longer earlier name remains. A name of 59 characters is the
// longest that still leaves a closing zero.
void Block::setName(size_t recordOff, const std::string& name)
{
    for (size_t i = 0; i < 60; i++)
        set8(recordOff + kName + i, i < name.size() ? (uint8_t)name[i] : 0);
}

void Block::positionsFromMap(bool air)
{
    const int n = air ? 69 : 125;
    for (int i = 0; i < n; i++)
        set8(RecOff(air, i) + kLogical, (uint8_t)n);
    // Runs upwards, so if several positions name one record the last one wins. Entries of n or
    // more name no record and are skipped, and the spare record is left alone.
    for (int k = 0; k < n; k++) {
        uint32_t m = u32(MapOff(air, k));
        if (m < (uint32_t)n)
            set8(RecOff(air, (int)m) + kLogical, (uint8_t)k);
    }
}

Block FreshBlock()
{
    // Starts as all zeros, which already is the expected content of the maps, lists, preview lists
    // and spare records.
    Block b;
    for (bool air : {true, false}) {
        const int n = air ? 69 : 125;
        for (int i = 0; i < n; i++) {
            size_t r = RecOff(air, i);
            b.set8(r + kFineTune, 128);
            b.set8(r + kPhysical, (uint8_t)(i + 1));
            b.set8(r + kListed, 1);
            // Every map entry is 0, so record 0 ends at the last position and the others have none.
            b.set8(r + kLogical, (uint8_t)(i == 0 ? n - 1 : n));
        }
    }
    return b;
}

Block ConsistentBlock()
{
    Block b;
    for (bool air : {true, false}) {
        const int n = air ? 69 : 125;
        const int step = air ? 7 : 11; // prime to the band size, so the positions name distinct records
        const int used = air ? 50 : 100;
        for (int i = 0; i < n; i++) {
            size_t r = RecOff(air, i);
            b.set8(r + kFineTune, (uint8_t)(125 + i % 7));
            b.set8(r + kPhysical, (uint8_t)(i + 1));
            b.set8(r + kListed, (uint8_t)(i % 3 != 0));
            if (i % 4 == 1) {
                char name[32];
                sprintf(name, "%s %d", air ? "Air" : "Kabel", i + 1);
                b.setName(r, name);
            }
        }
        // Record 5 was given a short name in the loop above (5 % 4 is 1), so the longest name has
        // to be set after it.
        b.setName(RecOff(air, 5), std::string(59, air ? 'a' : 'c'));
        // For cable, position 12 names record 132 % 125 = 7. Positions from used upwards hold n,
        // which means empty.
        for (int k = 0; k < n; k++)
            b.set32(MapOff(air, k), k < used ? (uint32_t)((k * step) % n) : (uint32_t)n);
        // The spare record and map entry are stored as they are.
        size_t spare = RecOff(air, n);
        b.set8(spare + kFineTune, 0x11);
        b.set8(spare + kPhysical, 0x22);
        b.set8(spare + kListed, 0x33);
        b.set8(spare + kLogical, 0x44);
        b.setName(spare, "spare");
        b.set32(MapOff(air, n), 0xDEADBEEF);
        // Reads the map, so it comes after the map is filled. The spare entry 0xDEADBEEF lies
        // outside its loop.
        b.positionsFromMap(air);
    }
    for (int i = 0; i < 10; i++) {
        b.set32(kAirList + 4 * i, (uint32_t)(i + 1));
        b.set32(kCableList + 4 * i, (uint32_t)(124 - i * 3));
    }
    // The air preview list ends after 60 channels with the none value 69. The cable one holds
    // multiples of 3 from 0 to 123 and so never contains its none value 125.
    for (int i = 0; i < 400; i++) {
        b.set32(kAirPreview + 4 * i, (uint32_t)(i < 60 ? i % 69 : 69));
        b.set32(kCablePreview + 4 * i, (uint32_t)(i * 3 % 126));
    }
    return b;
}

std::string FirstDifference(const std::string& expected, const std::string& actual)
{
    char text[128];
    size_t n = expected.size() < actual.size() ? expected.size() : actual.size();
    for (size_t i = 0; i < n; i++) {
        if (expected[i] != actual[i]) {
            // The casts to uint8_t keep bytes from 0x80 up from printing as huge numbers where
            // char is signed.
            sprintf(text, "offset %u: expected %u, got %u", (unsigned)i, (unsigned)(uint8_t)expected[i],
                    (unsigned)(uint8_t)actual[i]);
            return text;
        }
    }
    if (expected.size() != actual.size()) {
        sprintf(text, "size: expected %u, got %u", (unsigned)expected.size(), (unsigned)actual.size());
        return text;
    }
    return "";
}

std::vector<std::string> hookCalls;
std::vector<std::string> boxTexts;
bool allocFails;

namespace
{

void HookDrawChannel()
{
    hookCalls.push_back("DesktopDrawChannel");
}

void HookDrawStatus()
{
    hookCalls.push_back("DesktopDrawStatus");
}

void HookOsd(int channel, int flag)
{
    char text[64];
    // Tests compare this text literally, so its spacing is part of what they expect.
    sprintf(text, "OsdChannelNumberShow(%d, %d)", channel, flag);
    hookCalls.push_back(text);
}

void HookBox(const char* text)
{
    boxTexts.push_back(text);
}

void* HookAlloc(size_t size)
{
    return allocFails ? nullptr : calloc(1, size);
}

// Also runs before a test's first read, when there may be no table to free.
void ResetModule()
{
    TVconfigureFree();
    tvLogical = 0;
    tvChannel = 0;
    tvChannelCount = 125;
    hookCalls.clear();
    boxTexts.clear();
    allocFails = false;
}

} // namespace

void TvcfgTest::SetUp()
{
    GetCurrentDirectoryA(sizeof(oldDir_), oldDir_);
    const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    // Named after the test suite, so the tests of one suite share the folder; that is why leftover
    // files are removed before each test.
    dir_ = ExeDir() + "\\" + test + ".tmp";
    // The result is not checked because the folder may already exist. Entering it is what has to
    // succeed.
    CreateDirectoryA(dir_.c_str(), nullptr);
    ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
    for (const char* f : {"TVCFG.BIN", "CHINFO.TXT", "TVCFG.TMP"})
        RemoveFile(Path(f));
    ResetModule();
    TVCFG_HOOKS hooks = {};
    hooks.drawChannel = HookDrawChannel;
    hooks.drawStatus = HookDrawStatus;
    hooks.osdChannelNumberShow = HookOsd;
    hooks.messageBox = HookBox;
    hooks.alloc = HookAlloc;
    TVconfigureSetHooks(&hooks);
}

void TvcfgTest::TearDown()
{
    ResetModule();
    TVconfigureSetHooks(nullptr);
    for (const char* f : {"TVCFG.BIN", "CHINFO.TXT", "TVCFG.TMP"}) {
        // A test may have put a folder where a file belongs. Whichever of the two calls does not
        // fit simply fails.
        RemoveDirectoryA(Path(f).c_str());
        RemoveFile(Path(f));
    }
    // Windows does not remove a folder that is the process's current one, so the old folder is
    // restored first.
    SetCurrentDirectoryA(oldDir_);
    RemoveDirectoryA(dir_.c_str());
}

std::string TvcfgTest::SaveAndRead()
{
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // The file is read even if the write failed.
    EXPECT_EQ(1, TVconfigureWrite());
    return ReadFileBytes(Path("TVCFG.BIN"));
}

void TvcfgTest::SetIni(const char* section, const char* key, const char* value)
{
    WritePrivateProfileStringA(section, key, value, ini_.c_str());
}

} // namespace tvtest
