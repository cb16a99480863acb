// The command line's words and the Run command text, in the test's own process.
#include "capservice.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// The program name is left out of args; the test loop puts it in front before parsing.
struct WordCase {
    std::vector<const char*> args;
    SERVICE_COMMAND expected;
};

TEST(CapServiceWords, FlagsReadStartOrStopInAnyCaseElseTheDialog)
{
    const WordCase cases[] = {
        {{}, COMMAND_DIALOG},
        {{"/start"}, COMMAND_START},
        {{"-START"}, COMMAND_START},
        {{"/Stop"}, COMMAND_STOP},
        {{"-stop"}, COMMAND_STOP},
        {{"start"}, COMMAND_DIALOG},      // not a flag
        {{"/starts"}, COMMAND_DIALOG},    // another word
        {{"/"}, COMMAND_DIALOG},
        {{"-"}, COMMAND_DIALOG},
        {{"/start", "/stop"}, COMMAND_STOP}, // the last flag counts
        {{"/stop", "file.txt", "-start"}, COMMAND_START},
    };
    for (const WordCase& c : cases) {
        // Slot 0 holds the program name, as in a real argv. No null pointer ends the array, so
        // argc alone tells the parser where the words stop.
        std::vector<char*> argv = {const_cast<char*>("capservice.exe")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        // A failure message shows just the first word, so the two cases beginning with "/start"
        // are told apart by their expected command.
        EXPECT_EQ(c.expected, ParseServiceCommand((int)argv.size(), argv.data()))
            << (c.args.empty() ? "(none)" : c.args[0]);
    }
}

TEST(CapServiceWords, RunCommandQuotesTheProgramPath)
{
    // Quotes, "\capservice.exe", " /start" and the ending null add 25 characters to the folder, so
    // 32 spare ones are enough.
    char text[MAX_PATH + 32];
    GetRunCommand("C:\\Program Files\\Pentrix", text, sizeof(text));
    EXPECT_STREQ("\"C:\\Program Files\\Pentrix\\capservice.exe\" /start", text);
}

} // namespace
