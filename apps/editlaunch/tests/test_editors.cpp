// Where the prepared settings files go: the table's targets built from an editor's folder and the system
// folder as the registry gives them.
#include "editlaunch.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(EditorTable, CopyTargetsAreBuiltFromTheirBaseAndSkippedWithoutOne)
{
    const std::string longFolder(240, 'f');
    const struct {
        int editor, copy;
        const char* folder;
        const char* systemRoot;
        const char* expected; // null: no target
    } cases[] = {
        {0, 0, "C:\\VS", "", "C:\\VS\\editlaunch.dat\\HerCap.ini"},
        {0, 1, "", "",
         "C:\\Documents and Settings\\All Users\\Application Data\\editlaunch Systems\\editlaunch "
         "VideoStudio\\"
         "6.0\\HerCap.ini"},
        {0, 2, "C:\\VS", "",
         "C:\\Windows\\All Users\\Application Data\\editlaunch Systems\\editlaunch "
         "VideoStudio\\6.0\\HerCap.ini"},
        {1, 0, "C:\\MS", "C:\\WINDOWS", "C:\\WINDOWS\\editlaunch32.ini"},
        {1, 1, "C:\\MS", "", "C:\\WINNT\\editlaunch32.ini"},
        {2, 0, "D:\\DMF", "", "D:\\DMF\\Video ToolBox\\editlaunch.dat\\ezStudioCap.ini"},
        {3, 0, "C:\\WS", "", "C:\\WS\\editlaunch.dat\\DVDWSCap.ini"},
        // Without a SystemRoot value, or without a folder, the target would be the root of the current
        // drive.
        {1, 0, "C:\\MS", "", nullptr},
        {0, 0, "", "C:\\WINDOWS", nullptr},
        {3, 0, "", "", nullptr},
        {1, 2, "C:\\MS", "C:\\WINDOWS", nullptr},
        // A target that does not fit a path is not made.
        {3, 0, longFolder.c_str(), "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.editor) + "/" + std::to_string(c.copy) + " folder=" + c.folder);
        char target[MAX_PATH] = "unchanged";
        const BOOL made = EditorCopyTarget(EditorAt(c.editor).copies[c.copy], c.folder, c.systemRoot, target,
                                           sizeof(target));
        if (c.expected) {
            EXPECT_TRUE(made);
            EXPECT_STREQ(c.expected, target);
        } else {
            EXPECT_FALSE(made);
        }
    }
}

} // namespace
