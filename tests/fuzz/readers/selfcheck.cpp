// Readers with a fault on purpose, for the runner's own check (check_runner.sh): each must be caught on an
// input that shows the fault, with the input kept. Hidden from --list and from the default run.
#include "fuzz.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>

namespace
{

void Seeds(std::vector<FuzzBytes>* out)
{
    out->push_back(FuzzBytes{'o', 'k', 0, 0, 0, 0, 0, 0});
}

// The fault only shows when the input holds a '!', which the mutator soon puts in.
bool Armed(const uint8_t* data, size_t size)
{
    return memchr(data, '!', size) != nullptr;
}

volatile uint8_t g_sink;
// Blocks are handed through here, so that the compiler keeps allocations it could otherwise leave out.
void* volatile g_block;

void ReadPastInput(const uint8_t* data, size_t size)
{
    if (Armed(data, size))
        g_sink = data[size]; // one byte past the end of the input
}

void WritePastBlock(const uint8_t* data, size_t size)
{
    if (!Armed(data, size))
        return;
    g_block = malloc(100);
    memset(g_block, 0, 100 + 4096); // runs into the guard page
    free(g_block);
}

void WriteIntoSlack(const uint8_t* data, size_t size)
{
    if (!Armed(data, size))
        return;
    g_block = malloc(13);
    ((char*)g_block)[13] = 1; // inside the 8-byte alignment, short of the guard page: found at free
    free(g_block);
}

void WriteAfterFree(const uint8_t* data, size_t size)
{
    if (!Armed(data, size))
        return;
    volatile char* volatile block = (volatile char*)malloc(40);
    free((void*)block);
    block[3] = 0;
}

void ReadAfterFree(const uint8_t* data, size_t size)
{
    if (!Armed(data, size))
        return;
    char* volatile block = (char*)malloc(10000);
    free(block);
    g_sink = block[0];
}

void LeakBlock(const uint8_t* data, size_t size)
{
    if (Armed(data, size))
        g_block = new int[7];
}

void LeakHandle(const uint8_t* data, size_t size)
{
    if (Armed(data, size))
        CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

void Hang(const uint8_t* data, size_t size)
{
    if (Armed(data, size)) {
        for (;;)
            g_sink++;
    }
}

void WrongResult(const uint8_t* data, size_t size)
{
    FUZZ_CHECK(!Armed(data, size), "the reader says its result is wrong");
}

void Throws(const uint8_t* data, size_t size)
{
    std::vector<int> none;
    if (Armed(data, size))
        g_sink = (uint8_t)none.at(3); // throws std::out_of_range
}

const FuzzToken kTokens[] = {FUZZ_TOKEN("!"), {nullptr, 0}};

#define SELFCHECK(name, fn)                                                                                     \
    const FuzzReader name = {"selfcheck." #fn, "a fault on purpose", Seeds, kTokens, 64, nullptr, fn, true}; \
    FUZZ_READER(name)

SELFCHECK(kReadPastInput, ReadPastInput);
SELFCHECK(kWritePastBlock, WritePastBlock);
SELFCHECK(kWriteIntoSlack, WriteIntoSlack);
SELFCHECK(kWriteAfterFree, WriteAfterFree);
SELFCHECK(kReadAfterFree, ReadAfterFree);
SELFCHECK(kLeakBlock, LeakBlock);
SELFCHECK(kLeakHandle, LeakHandle);
SELFCHECK(kHang, Hang);
SELFCHECK(kWrongResult, WrongResult);
SELFCHECK(kThrows, Throws);

} // namespace
