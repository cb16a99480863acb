/*
 * Tests saving a whole buffer to a file by way of a temporary file, and moving one file over
 * another. The fixture gives each test a scratch folder, cleared before and after. Save() writes
 * a.BIN through a.TMP, so the tests look both at the target's bytes and for a temporary file left
 * behind.
 */
#include "suite/filesave.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace testsupport;

namespace
{

class FileSaveTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir_ = ExeDir() + "\\filesave.tmp";
        CreateDirectoryA(dir_.c_str(), nullptr);
        Clean();
    }
    void TearDown() override
    {
        // RemoveDirectoryA takes only an empty folder, so the files go first.
        Clean();
        RemoveDirectoryA(dir_.c_str());
    }
    void Clean()
    {
        // A test that stopped early can leave a name read-only or as a folder, so the attribute is
        // reset and both kinds of removal are tried.
        for (const char* f : {"a.BIN", "a.TMP", "b.BIN"}) {
            SetFileAttributesA(Path(f).c_str(), FILE_ATTRIBUTE_NORMAL);
            RemoveDirectoryA(Path(f).c_str());
            RemoveFile(Path(f));
        }
    }
    std::string Path(const char* name) const { return dir_ + "\\" + name; }
    BOOL Save(const std::string& bytes)
    {
        return FileSaveWhole(Path("a.BIN").c_str(), Path("a.TMP").c_str(), bytes.data(), (DWORD)bytes.size());
    }

    std::string dir_;
};

TEST_F(FileSaveTest, NewContentsReplaceTheOldWhole)
{
    // The length 11 keeps the zero byte inside the string: 5 + 1 + 5.
    const std::string first(1000, 'x'), second("short\0bytes", 11);
    ASSERT_TRUE(Save(first));
    EXPECT_EQ(first, ReadFileBytes(Path("a.BIN")));
    ASSERT_TRUE(Save(second));
    EXPECT_EQ(second, ReadFileBytes(Path("a.BIN")));
    // Zero bytes must give an empty file, not a missing one.
    ASSERT_TRUE(Save(""));
    EXPECT_TRUE(FileExists(Path("a.BIN")));
    EXPECT_EQ("", ReadFileBytes(Path("a.BIN")));
    EXPECT_FALSE(FileExists(Path("a.TMP")));

    ASSERT_TRUE(WriteFileBytes(Path("b.BIN"), "moved"));
    EXPECT_TRUE(FileReplaceWith(Path("b.BIN").c_str(), Path("a.BIN").c_str()));
    EXPECT_EQ("moved", ReadFileBytes(Path("a.BIN")));
    EXPECT_FALSE(FileExists(Path("b.BIN")));
}

TEST_F(FileSaveTest, AFailedSaveKeepsTheOldFile)
{
    const std::string old = "old contents";
    ASSERT_TRUE(Save(old));

    // A read-only file stays as it is.
    SetFileAttributesA(Path("a.BIN").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(Save("new"));
    // Writable again, so the next failure can come only from the blocked temporary name.
    SetFileAttributesA(Path("a.BIN").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(old, ReadFileBytes(Path("a.BIN")));
    EXPECT_FALSE(FileExists(Path("a.TMP")));

    // The temporary file cannot be made.
    ASSERT_TRUE(CreateDirectoryA(Path("a.TMP").c_str(), nullptr));
    EXPECT_FALSE(Save("new"));
    RemoveDirectoryA(Path("a.TMP").c_str());
    EXPECT_EQ(old, ReadFileBytes(Path("a.BIN")));

    // A folder is no file to replace; a missing folder has none.
    ASSERT_TRUE(CreateDirectoryA(Path("b.BIN").c_str(), nullptr));
    EXPECT_FALSE(FileSaveWhole(Path("b.BIN").c_str(), Path("a.TMP").c_str(), "x", 1));
    EXPECT_FALSE(FileExists(Path("a.TMP")));
    EXPECT_FALSE(FileSaveWhole(Path("none\\c.BIN").c_str(), Path("none\\c.TMP").c_str(), "x", 1));
}

} // namespace
