// What the host's tests share: a stop sink that keeps every verifier stop, and the host's test drivers.
#pragma once

#include "kshost/kshost.h"

#include <windows.h>

#include <string>
#include <vector>

class StopCollector : public KsStopSink
{
  public:
    StopCollector() { InitializeCriticalSection(&lock_); }
    ~StopCollector() { DeleteCriticalSection(&lock_); }
    void OnStop(const KsStop& stop) override
    {
        EnterCriticalSection(&lock_);
        stops_.push_back(stop);
        LeaveCriticalSection(&lock_);
    }
    std::vector<KsStop> Take()
    {
        EnterCriticalSection(&lock_);
        std::vector<KsStop> stops;
        stops.swap(stops_);
        LeaveCriticalSection(&lock_);
        return stops;
    }

  private:
    CRITICAL_SECTION lock_;
    std::vector<KsStop> stops_;
};

// A driver DLL built beside the test program.
inline std::string DriverPath(const char* name)
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\') + 1) + name + ".dll";
}

inline std::string Describe(const std::vector<KsStop>& stops)
{
    std::string text;
    for (const KsStop& stop : stops)
        text += std::string(stop.function) + " (" + stop.where + "): " + stop.text + "\n";
    return text;
}

// Live pool blocks of one tag (the four characters in memory order).
inline long LiveBlocks(const char* tag)
{
    KsPoolTagUsage usage[64];
    int count = KsHostPoolUsage(usage, 64);
    unsigned long wanted = (unsigned char)tag[0] | (unsigned char)tag[1] << 8 | (unsigned char)tag[2] << 16 |
                           (unsigned long)(unsigned char)tag[3] << 24;
    for (int i = 0; i < count && i < 64; ++i) {
        if (usage[i].tag == wanted)
            return usage[i].blocks;
    }
    return 0;
}
