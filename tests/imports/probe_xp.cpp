// A program linked the way the shipped binaries are (the win32-thread C++ runtime under code compiled with the
// posix-thread headers). It exercises what that runtime does per thread, from several Win32 threads at once:
// exceptions with their per-thread state, one-time initialisation of function-local statics, and
// thread-local variables. It exits 0 when each behaved.
#include <windows.h>
#include <stdio.h>
#include <stdexcept>
#include <string>

namespace {

const int kThreads = 8;
const int kRounds = 200;

volatile LONG g_constructed = 0;
HANDLE g_go = NULL;

struct SlowOnce {
    int value;
    SlowOnce() : value(42)
    {
        InterlockedIncrement(&g_constructed);
        Sleep(20); // keeps the other threads waiting on the guard
    }
};

int OnceValue()
{
    static SlowOnce once;
    return once.value;
}

thread_local int t_depth = 0;

int Thrower(int round)
{
    ++t_depth;
    if (round % 2 == 0)
        throw std::runtime_error("round " + std::to_string(round));
    throw round;
}

// Each thread throws and catches kRounds times; a nested throw inside a catch block checks that the
// exception in flight is kept per thread.
DWORD WINAPI Worker(LPVOID param)
{
    const int id = static_cast<int>(reinterpret_cast<INT_PTR>(param));
    WaitForSingleObject(g_go, INFINITE);
    DWORD bad = 0;
    if (OnceValue() != 42)
        ++bad;
    for (int round = 0; round < kRounds; ++round) {
        try {
            Thrower(round + id);
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()) != "round " + std::to_string(round + id))
                ++bad;
            try {
                throw id;
            } catch (int inner) {
                if (inner != id)
                    ++bad;
            }
        } catch (int value) {
            if (value != round + id)
                ++bad;
        }
    }
    if (t_depth != kRounds)
        ++bad;
    return bad;
}

} // namespace

int main()
{
    g_go = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE threads[kThreads];
    for (int i = 0; i < kThreads; ++i)
        threads[i] = CreateThread(NULL, 0, Worker, reinterpret_cast<LPVOID>(static_cast<INT_PTR>(i)), 0, NULL);
    SetEvent(g_go);
    WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
    int failures = 0;
    for (int i = 0; i < kThreads; ++i) {
        DWORD bad = 1;
        GetExitCodeThread(threads[i], &bad);
        CloseHandle(threads[i]);
        if (bad != 0) {
            printf("thread %d: %lu wrong results\n", i, static_cast<unsigned long>(bad));
            ++failures;
        }
    }
    CloseHandle(g_go);
    if (g_constructed != 1) {
        printf("the function-local static was constructed %ld times\n", static_cast<long>(g_constructed));
        ++failures;
    }
    if (t_depth != 0) {
        printf("the main thread's thread-local variable changed to %d\n", t_depth);
        ++failures;
    }
    printf(failures ? "FAILED\n" : "runtime OK\n");
    return failures;
}
