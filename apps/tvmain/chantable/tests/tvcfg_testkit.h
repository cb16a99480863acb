// Shared pieces of the channel-table tests: the stored block built by its byte offsets, and a fixture that
// runs each test in a scratch current folder with a clean table and recording screen hooks.
#pragma once

#include "chantable/tvcfg.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string>
#include <vector>

namespace tvtest
{

// The file layout, written out here rather than taken from the structure, so the tests check the layout.
const size_t kBlockSize = 16608;
const size_t kAirRecords = 0;
const size_t kCableRecords = 4480;
const size_t kAirList = 12544;
const size_t kCableList = 12584;
const size_t kAirPreview = 12624;
const size_t kCablePreview = 14224;
const size_t kAirMap = 15824;
const size_t kCableMap = 16104;
const size_t kRecordSize = 64;
// Inside a record.
const size_t kFineTune = 0;
const size_t kPhysical = 1;
const size_t kListed = 2;
const size_t kLogical = 3;
const size_t kName = 4;

inline size_t RecOff(bool air, int index)
{
    return (air ? kAirRecords : kCableRecords) + kRecordSize * index;
}
inline size_t MapOff(bool air, int position)
{
    return (air ? kAirMap : kCableMap) + 4 * position;
}

struct Block {
    std::string bytes = std::string(kBlockSize, '\0');

    uint8_t u8(size_t off) const { return (uint8_t)bytes[off]; }
    uint32_t u32(size_t off) const;
    void set8(size_t off, uint8_t v) { bytes[off] = (char)v; }
    void set32(size_t off, uint32_t v);
    void setName(size_t recordOff, const std::string& name);
    // Sets every record's logical position of the band from its map, as loading does.
    void positionsFromMap(bool air);
};

// The table a first start makes without TVCFG.BIN, as it is stored.
Block FreshBlock();
// A table with names, fine tunes, unlisted channels, partial maps, lists, preview lists and spare records
// that loading keeps exactly as it is.
Block ConsistentBlock();

// "" when equal; otherwise the first differing offset and both byte values, and the sizes.
std::string FirstDifference(const std::string& expected, const std::string& actual);

// What the hooks saw: the screen calls in order ("DesktopDrawChannel", "DesktopDrawStatus",
// "OsdChannelNumberShow(<channel>, <flag>)") and the message box texts. allocFails makes the next
// allocations fail.
extern std::vector<std::string> hookCalls;
extern std::vector<std::string> boxTexts;
extern bool allocFails;

class TvcfgTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // TVCFG.BIN, CHINFO.TXT and the temporary file in the scratch folder.
    std::string Path(const char* name) const { return dir_ + "\\" + name; }
    void WriteTable(const std::string& bytes) { testsupport::WriteFileBytes(Path("TVCFG.BIN"), bytes); }
    // TVconfigureWrite, then the file it wrote.
    std::string SaveAndRead();
    void SetIni(const char* section, const char* key, const char* value);

  private:
    char oldDir_[MAX_PATH] = "";
    std::string dir_;
    testsupport::ScopedFile ini_{testsupport::WinDirFile("MVNTV.INI")};
};

} // namespace tvtest
