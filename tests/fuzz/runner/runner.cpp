// The fuzz runner: feeds each reader of outside input its valid inputs, its kept regression inputs and then
// mutants of them, in process, and fails on a fault, a case past its time limit, a read or write outside a
// block, a leak of memory or handles, or a wrong result the reader reports.
//
//   fuzzrun [--reader NAME]... [--cases N] [--first N] [--seed S] [--corpus DIR] [--regress DIR] [--out DIR]
//           [--case-ms MS] [--replay FILE] [--list]
//
// Without --reader every reader runs in turn. --first starts at that case number: each case follows from the seed
// and its number alone, so ranges run side by side are the same cases as one long run. Paths may be host paths (/...), seen through the Z: drive.
#include "fuzz.h"
#include "guardheap.h"
#include "handles.h"
#include "inioverlay.h"
#include "mutator.h"
#include "watchdog.h"

#include <windows.h>
#include <shlwapi.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace
{

struct Options {
    std::vector<std::string> readers;
    uint64_t cases = 2000;
    uint64_t first = 0; // the number of the first case: a long run splits into ranges run side by side
    uint64_t seed = 1;
    std::string corpus;
    std::string regress;
    std::string out;
    std::string replay;
    unsigned caseMs = 10000;
    bool list = false;
};

// Handles are counted around windows of this many cases; a window that grew is gone through case by case.
const uint64_t kHandleWindow = 256;
// How long a case's handles may take to go after it.
const DWORD kHandleSettleMs = 500;

std::vector<const FuzzReader*>& Registry()
{
    static std::vector<const FuzzReader*> readers;
    return readers;
}

// The pieces handed out during the case in progress (FuzzPiece).
std::vector<uint8_t*> g_pieces;

// The failure of the case in progress (fixed storage: the case's allocations are counted).
char g_failure[1024];
volatile LONG g_failed;

void HeapFault(const char* text)
{
    FuzzFail("%s", text);
}

std::string WinPath(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return path;
    std::string p = "Z:" + path;
    for (char& c : p)
        c = c == '/' ? '\\' : c;
    return p;
}

std::string EnvPath(const char* name, const char* tail)
{
    char value[MAX_PATH];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
    if (n == 0 || n >= sizeof(value))
        return "";
    return WinPath(std::string(value) + tail);
}

std::string FullPath(const std::string& path)
{
    char full[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
    return n && n < sizeof(full) ? full : path;
}

// The files of a folder, sorted by name, with their bytes.
std::vector<std::pair<std::string, FuzzBytes>> FolderFiles(const std::string& dir)
{
    std::vector<std::pair<std::string, FuzzBytes>> files;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return files;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back({fd.cFileName, FuzzReadFile((dir + "\\" + fd.cFileName).c_str())});
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    std::sort(files.begin(), files.end(),
              [](const std::pair<std::string, FuzzBytes>& a, const std::pair<std::string, FuzzBytes>& b) {
                  return a.first < b.first;
              });
    return files;
}

void RemoveTree(const std::string& dir)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string path = dir + "\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

// Registry writes of the readers go to a key of the run's own (HKCU\Software\SuiteFuzz\<process id>), never to
// the keys the suite's programs and tests share.
class RegistryScratch
{
  public:
    bool Open()
    {
        char path[64];
        sprintf(path, "%s\\%lu", kRoot, GetCurrentProcessId());
        path_ = path;
        // A key of an earlier process of this number (one that ended on a fault) goes first. Keys of other
        // processes are never touched: one may be ending just now (scripts/fuzz.sh clears them all before it
        // starts its runs).
        SHDeleteKeyA(HKEY_CURRENT_USER, path);
        HKEY root;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr))
            return false;
        bool ok = !RegCreateKeyExA(root, "HKLM", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hklm_, nullptr) &&
                  !RegCreateKeyExA(root, "HKCU", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkcu_, nullptr);
        RegCloseKey(root);
        ok = ok && !RegOverridePredefKey(HKEY_LOCAL_MACHINE, hklm_) &&
             !RegOverridePredefKey(HKEY_CURRENT_USER, hkcu_);
        return ok;
    }
    ~RegistryScratch()
    {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (hklm_)
            RegCloseKey(hklm_);
        if (hkcu_)
            RegCloseKey(hkcu_);
        if (!path_.empty())
            SHDeleteKeyA(HKEY_CURRENT_USER, path_.c_str());
    }

  private:
    static constexpr const char* kRoot = "Software\\SuiteFuzz";
    std::string path_;
    HKEY hklm_ = nullptr;
    HKEY hkcu_ = nullptr;
};

class ReaderRun
{
  public:
    ReaderRun(const FuzzReader* reader, const Options& opt) : r_(reader), opt_(opt) {}
    bool Run();

  private:
    bool PrepareCorpus();
    // One case with every check; false when it failed (reported and saved).
    bool Case(const FuzzBytes& bytes, const std::string& label, const std::string& saveName);
    // The reader on the bytes once; the live blocks it left.
    int64_t RunOnce(const uint8_t* input, size_t size, const std::string& label, const std::string& saveName,
                    uint64_t* serial);
    bool Fail(const FuzzBytes& bytes, const std::string& label, const std::string& saveName, const char* what);
    bool HandleWindow(uint64_t first, uint64_t end);
    std::string SavePath(const std::string& name) const { return opt_.out + "\\" + r_->name + "-" + name; }
    std::string CaseName(uint64_t n) const;

    const FuzzReader* r_;
    const Options& opt_;
    std::vector<FuzzBytes> corpus_;
    std::vector<std::pair<std::string, FuzzBytes>> regress_;
    size_t seeded_ = 0, fromFiles_ = 0;
};

std::string ReaderRun::CaseName(uint64_t n) const
{
    char name[64];
    sprintf(name, "seed%llu-case%llu.bin", (unsigned long long)opt_.seed, (unsigned long long)n);
    return name;
}

bool ReaderRun::PrepareCorpus()
{
    if (r_->seeds)
        r_->seeds(&corpus_);
    seeded_ = corpus_.size();
    if (!opt_.corpus.empty()) {
        for (auto& f : FolderFiles(opt_.corpus + "\\" + r_->name))
            corpus_.push_back(f.second);
    }
    fromFiles_ = corpus_.size() - seeded_;
    if (!opt_.regress.empty())
        regress_ = FolderFiles(opt_.regress + "\\" + r_->name);
    for (auto& f : regress_)
        corpus_.push_back(f.second);
    if (corpus_.empty())
        corpus_.push_back(FuzzBytes());
    return true;
}

int64_t ReaderRun::RunOnce(const uint8_t* input, size_t size, const std::string& label, const std::string& saveName,
                           uint64_t* serial)
{
    const std::string path = SavePath(saveName);
    g_pieces.reserve(4096); // kept across cases, so that handing out pieces allocates nothing counted
    GuardHeapCounts before = GuardHeapNow();
    *serial = before.serial;
    WatchdogCaseBegin(input, size, path, label);
    try {
        r_->run(input, size);
    } catch (const std::exception& e) {
        FuzzFail("a C++ exception left the reader: %s", e.what());
    } catch (...) {
        FuzzFail("a C++ exception left the reader");
    }
    WatchdogCaseEnd();
    IniOverlayReset();
    GuardHeapCaseEnd();
    for (uint8_t* p : g_pieces)
        GuardHeapInputFree(p);
    g_pieces.clear();
    GuardHeapCounts after = GuardHeapNow();
    return (int64_t)after.liveBlocks - (int64_t)before.liveBlocks;
}

bool ReaderRun::Fail(const FuzzBytes& bytes, const std::string& label, const std::string& saveName,
                     const char* what)
{
    const std::string path = SavePath(saveName);
    bool saved = WatchdogSave(path.c_str(), bytes.data(), bytes.size());
    WatchdogPrint("FAILED %s: %s", label.c_str(), what);
    if (saved)
        WatchdogPrint("  input kept as %s (%u bytes); again with: fuzzrun --reader %s --replay %s", path.c_str(),
                      (unsigned)bytes.size(), r_->name, path.c_str());
    else
        WatchdogPrint("  the input could not be saved as %s", path.c_str());
    return false;
}

bool ReaderRun::Case(const FuzzBytes& bytes, const std::string& label, const std::string& saveName)
{
    uint8_t* input = GuardHeapInput(bytes.data(), bytes.size());
    if (!input)
        return Fail(bytes, label, saveName, "no memory for the input");
    g_failed = 0;
    uint64_t serial = 0;
    int64_t left = RunOnce(input, bytes.size(), label, saveName, &serial);
    if (!g_failed && left != 0) {
        // Blocks a first use keeps for good (a table built once) are not a leak: only what every run leaves is.
        left = RunOnce(input, bytes.size(), label, saveName, &serial);
        if (!g_failed && left > 0) {
            char text[256];
            GuardHeapDescribeSince(serial, text, sizeof(text));
            FuzzFail("memory leaked: %s", text);
        }
    }
    GuardHeapInputFree(input);
    if (g_failed)
        return Fail(bytes, label, saveName, g_failure);
    return true;
}

// Whether the process still holds more handles than before once the threads a reader's work started have
// let theirs go: a stream's worker may close its handles a little after the request that ended it returned.
bool HandlesSettleAbove(int before)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (HandleCountNow() <= before)
            return false;
        if (GetTickCount() - start >= kHandleSettleMs)
            return true;
        Sleep(5);
    }
}

// Runs the cases of a window again one by one, each twice, counting handles around each: a case that keeps a
// handle both times leaks it.
bool ReaderRun::HandleWindow(uint64_t first, uint64_t end)
{
    FuzzMutator mutator(&corpus_, r_->tokens, r_->maxSize);
    for (uint64_t n = first; n < end; n++) {
        FuzzBytes b = mutator.Make(opt_.seed, r_->name, n);
        char label[96];
        sprintf(label, "case %llu of seed %llu", (unsigned long long)n, (unsigned long long)opt_.seed);
        int grew = 0;
        for (int pass = 0; pass < 2; pass++) {
            int before = HandleCountNow();
            if (!Case(b, label, CaseName(n)))
                return false;
            grew += HandlesSettleAbove(before);
        }
        if (grew == 2) {
            char text[96];
            sprintf(text, "a handle leaked (the process holds one more after each run of the case)");
            return Fail(b, label, CaseName(n), text);
        }
    }
    return true;
}

bool ReaderRun::Run()
{
    PrepareCorpus();
    if (r_->setUp && !r_->setUp()) {
        WatchdogPrint("FAILED fuzz %s: its set-up failed", r_->name);
        return false;
    }
    DWORD start = GetTickCount();

    if (!opt_.replay.empty()) {
        FuzzBytes b = FuzzReadFile(opt_.replay.c_str());
        // As for the cases of a run: a handle leaks when the process holds more after each of two runs.
        int before = HandleCountNow();
        bool ok = Case(b, "replay of " + opt_.replay, "replay.bin");
        if (ok && HandlesSettleAbove(before)) {
            const int after = HandleCountNow();
            ok = Case(b, "replay of " + opt_.replay, "replay.bin");
            if (ok && HandlesSettleAbove(after))
                ok = Fail(b, "replay of " + opt_.replay, "replay.bin", "a handle leaked");
        }
        WatchdogPrint("fuzz %s: replay of %s (%u bytes): %s", r_->name, opt_.replay.c_str(), (unsigned)b.size(),
                      ok ? "no failure" : "FAILED");
        return ok;
    }

    // The kept inputs of faults found before, then the valid inputs, each as it is.
    for (auto& f : regress_) {
        if (!Case(f.second, "regression input " + f.first, "regress-" + f.first))
            return false;
    }
    for (size_t i = 0; i < corpus_.size() - regress_.size(); i++) {
        char name[32];
        sprintf(name, "corpus%u.bin", (unsigned)i);
        if (!Case(corpus_[i], std::string("valid input ") + name, name))
            return false;
    }

    FuzzMutator mutator(&corpus_, r_->tokens, r_->maxSize);
    DWORD lastNote = start;
    int handles = HandleCountNow();
    const uint64_t end = opt_.first + opt_.cases;
    uint64_t windowStart = opt_.first;
    for (uint64_t n = opt_.first; n < end; n++) {
        FuzzBytes b = mutator.Make(opt_.seed, r_->name, n);
        char label[96];
        sprintf(label, "case %llu of seed %llu", (unsigned long long)n, (unsigned long long)opt_.seed);
        if (!Case(b, label, CaseName(n)))
            return false;
        if (n + 1 - windowStart == kHandleWindow || n + 1 == end) {
            int now = HandleCountNow();
            if (handles >= 0 && now > handles && !HandleWindow(windowStart, n + 1))
                return false;
            handles = HandleCountNow();
            windowStart = n + 1;
        }
        DWORD tick = GetTickCount();
        if (tick - lastNote >= 60000) {
            lastNote = tick;
            WatchdogPrint("fuzz %s: %llu cases so far, %.0f cases/s", r_->name,
                          (unsigned long long)(n + 1 - opt_.first), (n + 1 - opt_.first) * 1000.0 / (tick - start));
        }
    }
    double seconds = (GetTickCount() - start) / 1000.0;
    WatchdogPrint("fuzz %s: %llu cases (seed %llu, cases %llu to %llu) after %u regression and %u valid inputs (%u "
                  "made by the suite, %u from files) in %.1f s, %.0f cases/s: no failure",
                  r_->name, (unsigned long long)opt_.cases, (unsigned long long)opt_.seed,
                  (unsigned long long)opt_.first, (unsigned long long)(end - 1), (unsigned)regress_.size(),
                  (unsigned)(seeded_ + fromFiles_), (unsigned)seeded_, (unsigned)fromFiles_, seconds,
                  seconds > 0 ? opt_.cases / seconds : 0.0);
    return true;
}

bool ParseOptions(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--list") {
            o->list = true;
            continue;
        }
        if (!v)
            return false;
        i++;
        if (a == "--reader")
            o->readers.push_back(v);
        else if (a == "--cases")
            o->cases = strtoull(v, nullptr, 10);
        else if (a == "--first")
            o->first = strtoull(v, nullptr, 10);
        else if (a == "--seed")
            o->seed = strtoull(v, nullptr, 10);
        else if (a == "--corpus")
            o->corpus = FullPath(WinPath(v));
        else if (a == "--regress")
            o->regress = FullPath(WinPath(v));
        else if (a == "--out")
            o->out = FullPath(WinPath(v));
        else if (a == "--replay")
            o->replay = FullPath(WinPath(v));
        else if (a == "--case-ms")
            o->caseMs = (unsigned)strtoul(v, nullptr, 10);
        else
            return false;
    }
    return true;
}

} // namespace

FuzzRegistrar::FuzzRegistrar(const FuzzReader* reader)
{
    Registry().push_back(reader);
}

const std::vector<const FuzzReader*>& FuzzReaders()
{
    return Registry();
}

void FuzzFail(const char* format, ...)
{
    if (InterlockedExchange(&g_failed, 1))
        return; // the first failure of a case is the one reported
    va_list args;
    va_start(args, format);
    _vsnprintf(g_failure, sizeof(g_failure) - 1, format, args);
    va_end(args);
    g_failure[sizeof(g_failure) - 1] = 0;
}

const uint8_t* FuzzPiece(const uint8_t* data, size_t size)
{
    uint8_t* p = GuardHeapInput(data, size);
    if (p)
        g_pieces.push_back(p);
    return p;
}

bool FuzzWriteFile(const char* name, const void* data, size_t size)
{
    return WatchdogSave(name, (const uint8_t*)data, size);
}

FuzzBytes FuzzReadFile(const char* path)
{
    FuzzBytes bytes;
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return bytes;
    DWORD size = GetFileSize(f, nullptr);
    if (size != INVALID_FILE_SIZE) {
        bytes.resize(size);
        DWORD got = 0;
        if (!ReadFile(f, bytes.data(), size, &got, nullptr))
            got = 0;
        bytes.resize(got);
    }
    CloseHandle(f);
    return bytes;
}

int main(int argc, char** argv)
{
    Options opt;
    opt.regress = EnvPath("SUITE_SOURCE_DIR", "/tests/fuzz/regress");
    opt.corpus = EnvPath("SUITE_BUILD_DIR", "/tests/fuzz/corpus");
    opt.out = FullPath("fuzz-failures");
    if (!ParseOptions(argc, argv, &opt)) {
        fprintf(stderr, "usage: fuzzrun [--reader NAME]... [--cases N] [--first N] [--seed S] [--corpus DIR] "
                        "[--regress DIR] [--out DIR] [--case-ms MS] [--replay FILE] [--list]\n");
        return FUZZ_EXIT_USAGE;
    }
    std::sort(Registry().begin(), Registry().end(),
              [](const FuzzReader* a, const FuzzReader* b) { return strcmp(a->name, b->name) < 0; });
    if (opt.list) {
        for (const FuzzReader* r : FuzzReaders()) {
            if (!r->hidden)
                printf("%s\t%s\n", r->name, r->what);
        }
        return FUZZ_EXIT_OK;
    }

    std::vector<const FuzzReader*> chosen;
    for (const std::string& name : opt.readers) {
        const FuzzReader* found = nullptr;
        for (const FuzzReader* r : FuzzReaders())
            found = name == r->name ? r : found;
        if (!found) {
            fprintf(stderr, "fuzzrun: no reader named %s (--list names them)\n", name.c_str());
            return FUZZ_EXIT_USAGE;
        }
        chosen.push_back(found);
    }
    if (chosen.empty()) {
        for (const FuzzReader* r : FuzzReaders()) {
            if (!r->hidden)
                chosen.push_back(r);
        }
    }

    std::vector<std::string> missing;
    if (!GuardHeapInstall() || !IniOverlayInstall(&missing)) {
        for (const std::string& m : missing)
            fprintf(stderr, "fuzzrun: %s has no answer in the profile overlay\n", m.c_str());
        fprintf(stderr, "fuzzrun: the allocator or profile calls could not be taken over\n");
        return FUZZ_EXIT_USAGE;
    }
    GuardHeapSetFaultHandler(HeapFault);
    RegistryScratch registry;
    if (!registry.Open() || !WatchdogStart(opt.caseMs)) {
        fprintf(stderr, "fuzzrun: the scratch registry key or the watchdog could not be set up\n");
        return FUZZ_EXIT_USAGE;
    }
    CreateDirectoryA(opt.out.c_str(), nullptr);
    fflush(stdout);

    char temp[MAX_PATH];
    GetTempPathA(sizeof(temp), temp);
    bool ok = true;
    for (const FuzzReader* r : chosen) {
        char dir[MAX_PATH + 64];
        _snprintf(dir, sizeof(dir), "%sfuzz-%s-%lu", temp, r->name, GetCurrentProcessId());
        dir[sizeof(dir) - 1] = 0;
        CreateDirectoryA(dir, nullptr);
        SetCurrentDirectoryA(dir);
        bool readerOk = ReaderRun(r, opt).Run();
        SetCurrentDirectoryA(temp);
        RemoveTree(dir);
        ok = ok && readerOk;
    }
    return ok ? FUZZ_EXIT_OK : FUZZ_EXIT_FAILED;
}
