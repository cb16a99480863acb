// What a reader of outside input gives the fuzz runner, and what the runner lends it. One file per reader in
// tests/fuzz/readers/ defines a FuzzReader and registers it with FUZZ_READER; README.md says how to add one.
#pragma once

#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

using FuzzBytes = std::vector<uint8_t>;

// A word of a format, NUL bytes included: FUZZ_TOKEN("\x00\x00\x01\xB3").
struct FuzzToken {
    const char* bytes;
    size_t size;
};
#define FUZZ_TOKEN(text) {text, sizeof(text) - 1}

struct FuzzReader {
    const char* name; // the runner's --reader name and the ctest name fuzz_<name>
    const char* what; // one line for --list
    // Valid inputs made in process by the suite's own writers (may be null). Files made at set-up by ffmpeg or
    // ImageMagick are taken from the corpus folder's subfolder of the reader's name, the regression inputs from
    // tests/fuzz/regress/<name>/.
    void (*seeds)(std::vector<FuzzBytes>* out);
    // Words the mutator inserts or writes over the input: start codes, key names, numbers as text (may be null;
    // the list ends with {nullptr, 0}).
    const FuzzToken* tokens;
    size_t maxSize; // longest mutant the reader is given
    // Once per process before the first case, in the reader's own scratch current folder (may be null).
    // False stops the run.
    bool (*setUp)();
    // One case: the reader runs on the bytes (which end at a guard page) and frees what it read. A plainly
    // wrong result is reported with FuzzFail.
    void (*run)(const uint8_t* data, size_t size);
    bool hidden; // the runner's own checks: not in --list nor in the default run
};

// Registers a reader (used once at the end of each reader file).
struct FuzzRegistrar {
    explicit FuzzRegistrar(const FuzzReader* reader);
};
#define FUZZ_READER(reader) static FuzzRegistrar fuzzRegistrar_##reader(&reader)

const std::vector<const FuzzReader*>& FuzzReaders();

// The case fails with this text (the runner saves the input and ends the run after the case).
void FuzzFail(const char* format, ...);
#define FUZZ_CHECK(cond, ...)                                                                                   \
    do {                                                                                                        \
        if (!(cond))                                                                                            \
            FuzzFail(__VA_ARGS__);                                                                              \
    } while (0)

// A copy of the bytes whose end touches an inaccessible page, for readers that take their input in pieces
// (samples of a stream): a read past any piece faults at once. Freed by the runner after the case.
const uint8_t* FuzzPiece(const uint8_t* data, size_t size);

// Writes the bytes as a file of the scratch current folder; false when it cannot.
bool FuzzWriteFile(const char* name, const void* data, size_t size);
// The file's bytes (empty when it is missing).
FuzzBytes FuzzReadFile(const char* path);

// The profile calls of the fuzz process (GetPrivateProfileString and its kin) are answered from memory, so that
// no case reads or writes the INI files of the Windows folder and every case sees exactly its own text. A file
// is named as the reader's code names it (a bare name means the Windows folder). Files nobody served read as
// missing; writes are kept in memory until the next case.
void FuzzIniServe(const char* file, const void* text, size_t size);
void FuzzIniServeText(const char* file, const char* text);
// The text a file holds now in memory, as a file of it would read (empty when none).
std::string FuzzIniText(const char* file);
