// The logging stand-in of tunerhw.dll: its script's answers and its log, as a program that loads it sees them.
#include "standinkit.h"
#include "testsupport.h"

#include "tunerhw/tvparam.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{

// A name or ordinal that is not exported gives null, which the caller checks. The step through
// void* avoids compiler warnings about casting between unrelated function types.
template <typename FN> FN Entry(HMODULE module, const char* name)
{
    return reinterpret_cast<FN>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

TEST(TunerhwStandin, AnswersFromItsScriptAndLogsEveryCall)
{
    const std::string folder = ExeDir() + "\\tunerhw-standin";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string dll = folder + "\\tunerhw.dll";
    // The DLL looks for its script and log beside itself, so a copy in a folder of its own keeps
    // this test's files apart.
    ASSERT_TRUE(CopyFileA(HostPathToWin(TUNERHW_STANDIN_PATH).c_str(), dll.c_str(), FALSE));
    // The DLL appends to its log, so lines left from an earlier run would upset the count below.
    RemoveFile(folder + "\\tunerhw.log");
    // Must be written before LoadLibraryA, as the script is read only on attach. The blanks around
    // 0x52 check that the parser skips them.
    WriteFileBytes(folder + "\\tunerhw.ini", "[Get]\r\n17=0*2, 0x52 ,-46,0\r\n3=128\r\nDefault=-2\r\n"
                                             "[Set]\r\n32=-7,0\r\nDefault=0\r\n[SetCountry]\r\nResult=3\r\n");
    HMODULE module = LoadLibraryA(dll.c_str());
    ASSERT_TRUE(module);
    auto get = Entry<PFN_GETTVPARAM>(module, "GetTVParam");
    auto set = Entry<PFN_SETTVPARAM>(module, "SetTVParam");
    auto country = Entry<PFN_TVCFG_SETCOUNTRY>(module, "TVCFG_SetCountry");
    ASSERT_TRUE(get && set && country);
    EXPECT_EQ(get, Entry<PFN_GETTVPARAM>(module, MAKEINTRESOURCEA(1))) << "the library's ordinals";
    EXPECT_EQ(set, Entry<PFN_SETTVPARAM>(module, MAKEINTRESOURCEA(2)));

    // 0*2 gives the first two zeros, then come 0x52, -46 and 0; the sixth call finds the list used
    // up and repeats the last value.
    const int remote[] = {0, 0, 0x52, -46, 0, 0};
    for (int expected : remote)
        EXPECT_EQ(expected, get(TVP_REMOTE_KEY));
    EXPECT_EQ(128, get(TVP_BRIGHTNESS));
    EXPECT_EQ(-2, get(TVP_HUE)) << "a command without a line gives the default";
    EXPECT_EQ(-7, set(TVP_LOAD_DRIVER, 5840));
    EXPECT_EQ(0, set(TVP_LOAD_DRIVER, 5840));
    EXPECT_EQ(0, set(TVP_CHANNEL, 3));
    EXPECT_EQ(3, country("USA"));
    // Unloading writes the detach line, so it has to come before the log is read, and it also
    // frees the DLL file for deletion.
    FreeLibrary(module);

    const std::vector<std::string> lines = ReadLines(folder + "\\tunerhw.log");
    // One attach, eight gets, three sets, one country call and one detach make 14.
    ASSERT_EQ(14u, lines.size());
    // Lines ending in a tick or a path are compared by their beginning only; the detach line has
    // neither and is compared whole.
    EXPECT_EQ(0u, lines[0].find("attach pid=" + std::to_string(GetCurrentProcessId()) + " exe="));
    EXPECT_EQ(0u, lines[3].find("GetTVParam 17 -> 82 t="));
    EXPECT_EQ(0u, lines[4].find("GetTVParam 17 -> -46 t="));
    EXPECT_EQ(0u, lines[9].find("SetTVParam 32 5840 -> -7 t="));
    EXPECT_EQ(0u, lines[11].find("SetTVParam 2 3 -> 0 t="));
    EXPECT_EQ(0u, lines[12].find("TVCFG_SetCountry \"USA\" -> 3 t="));
    EXPECT_EQ("detach pid=" + std::to_string(GetCurrentProcessId()), lines[13]);
    standin::RemoveWhenFree(dll);
    RemoveFile(folder + "\\tunerhw.ini");
    RemoveFile(folder + "\\tunerhw.log");
    RemoveDirectoryA(folder.c_str());
}
