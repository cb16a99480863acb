// The capture service controller's command line: arguments of any content (split at zero bytes), read for
// the start and stop flags; the answer is one of the three commands.
#include "fuzz.h"

#include "capservice.h"

#include <string>

namespace
{

void Seeds(std::vector<FuzzBytes>* out)
{
    // The lengths are given because a string built from a plain literal would stop at its first
    // zero byte: 5 + 1 + 8 + 1 + 6 makes 21.
    const std::string lines[] = {"/start", "-STOP", std::string("/Stop\0file.txt\0-start", 21),
                                 std::string("start\0/", 7)};
    for (const std::string& text : lines)
        out->push_back(FuzzBytes(text.begin(), text.end()));
}

const FuzzToken kTokens[] = {
    FUZZ_TOKEN("/start"),
    FUZZ_TOKEN("-stop"),
    FUZZ_TOKEN("START"),
    FUZZ_TOKEN("\0"),
    {nullptr, 0},
};

void Run(const uint8_t* data, size_t size)
{
    // Stands for the program name in argv[0]; the check below starts at index 1 to pass over it.
    std::vector<std::string> parts(1, "capservice.exe");
    std::string current;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0) {
            parts.push_back(current);
            current.clear();
        } else {
            current += (char)data[i];
        }
    }
    // The last argument has no zero byte after it, so it is added here; empty input gives one
    // empty argument.
    parts.push_back(current);
    std::vector<char*> argv;
    // Pointers are taken only once parts is complete, since a later push_back could move the
    // strings.
    for (std::string& p : parts)
        argv.push_back(&p[0]);
    const SERVICE_COMMAND command = ParseServiceCommand((int)argv.size(), argv.data());
    FUZZ_CHECK(command == COMMAND_DIALOG || command == COMMAND_START || command == COMMAND_STOP,
               "command %d", (int)command);
    // The last start or stop flag counts.
    SERVICE_COMMAND expected = COMMAND_DIALOG;
    // For "/Stop", "file.txt", "-start" this goes to stop, skips the name and ends at start.
    // "/started" changes nothing, as the whole word must match, in either case.
    for (size_t i = 1; i < parts.size(); i++) {
        const std::string& p = parts[i];
        if (p.size() < 2 || (p[0] != '/' && p[0] != '-'))
            continue;
        if (lstrcmpiA(p.c_str() + 1, "start") == 0)
            expected = COMMAND_START;
        else if (lstrcmpiA(p.c_str() + 1, "stop") == 0)
            expected = COMMAND_STOP;
    }
    FUZZ_CHECK(command == expected, "command %d, expected %d", (int)command, (int)expected);
}

const FuzzReader kReader = {"capcmdline", "capture service controller: command-line flags", Seeds, kTokens,
                            512, nullptr, Run, false};

} // namespace

FUZZ_READER(kReader);
