#include "standinkit.h"
#include "suite/sharedframe.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <thread>

using namespace testsupport;

namespace
{

// A name of this test's own, so that a TV program running beside it is never touched.
std::string TestName()
{
    return "Morvane Shared Memory test " + std::to_string(GetCurrentProcessId());
}

// What a second process finds under the name.
std::string ReadFromOtherProcess(const std::string& name)
{
    const std::string log = standin::FreshLog("shm.log");
    EXPECT_EQ(0, RunProgram(standin::Exe(), "\"" + log + "\" shmread \"" + name + "\""));
    const std::vector<std::string> lines = standin::ReadLog(log);
    return lines.empty() ? "" : lines.back();
}

// Runs ShmCreate while another thread reads and dismisses the message box it may show.
int CreateWatched(const std::string& name, DWORD size, SeenBox* box, bool* shown)
{
    *shown = false;
    std::thread watcher([&] { *shown = DismissMessageBox(box, 3000); });
    const int result = ShmCreate(name.c_str(), size);
    watcher.join();
    return result;
}

TEST(SharedFrame, LayoutOfTheHeader)
{
    SHAREDFRAME_HEADER h;
    SharedFrameHeaderInit(&h);
    const unsigned char expected[12] = {0, 0, 0, 24, 0x00, 0x03, 0x40, 0x02, 0x00, 0x40, 0x14, 0x00};
    EXPECT_EQ(0, memcmp(expected, &h, sizeof(expected))); // 768, 576 and 1,327,104, little-endian
    EXPECT_EQ(1327116u, sizeof(SHAREDFRAME));
    EXPECT_EQ(12u, offsetof(SHAREDFRAME, pixels));
}

TEST(SharedFrame, CreatedFrameIsReadByASecondProcessAndGoneAfterClose)
{
    const std::string name = TestName();
    SeenBox box;
    bool shown = false;
    ASSERT_EQ(1, CreateWatched(name, sizeof(SHAREDFRAME), &box, &shown));
    EXPECT_FALSE(shown) << box.text;
    ASSERT_NE(nullptr, ShmFrame());
    EXPECT_EQ(ShmView(), reinterpret_cast<BYTE*>(ShmFrame()));
    EXPECT_EQ(sizeof(SHAREDFRAME), ShmViewSize());
    SharedFrameHeaderInit(&ShmFrame()->header);
    ShmFrame()->pixels[sizeof(ShmFrame()->pixels) - 1] = 0x5A; // the whole frame is writable

    EXPECT_EQ("shm " + name +
                  " open=1 command=0 reserved=0 status=0 bpp=24 width=768 height=576 size=1327104",
              ReadFromOtherProcess(name));

    EXPECT_EQ(1, ShmClose());
    EXPECT_EQ(nullptr, ShmView());
    EXPECT_EQ(nullptr, ShmFrame());
    // Unmapped and closed, the mapping is gone with its name.
    EXPECT_EQ("shm " + name + " open=0", ReadFromOtherProcess(name));
    EXPECT_EQ(1, ShmClose()); // nothing kept: nothing to do
}

TEST(SharedFrame, NameTakenByAnotherObjectCannotBeCreated)
{
    const std::string name = TestName();
    HANDLE other = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(nullptr, other);
    SeenBox box;
    bool shown = false;
    EXPECT_EQ(0, CreateWatched(name, sizeof(SHAREDFRAME), &box, &shown));
    ASSERT_TRUE(shown);
    EXPECT_EQ("Unable to create shared memory", box.text);
    EXPECT_EQ(nullptr, ShmView());
    EXPECT_EQ(1, ShmClose());
    CloseHandle(other);
}

// A smaller mapping left under the name by another program: the frame would run past its end, so it is not
// mapped, and the message says so.
TEST(SharedFrame, SmallerMappingOfTheNameIsNotMapped)
{
    const std::string name = TestName();
    HANDLE other = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(nullptr, other);
    SeenBox box;
    bool shown = false;
    EXPECT_EQ(0, CreateWatched(name, sizeof(SHAREDFRAME), &box, &shown));
    ASSERT_TRUE(shown);
    EXPECT_EQ("Unable to map shared memory", box.text);
    EXPECT_EQ(nullptr, ShmView());
    EXPECT_EQ(nullptr, ShmFrame());
    EXPECT_EQ(1, ShmClose());
    CloseHandle(other);
}

} // namespace
