// Test stand-in for the TV hardware library tunerhw.dll, for the programs that load it at run time (the tray
// program, the remote panel). It drives no card: it logs every call with its arguments and answers from a
// small script, so a test sees the exact stream of commands a program sends and decides what it gets back.
//
// Script: tunerhw.ini beside the DLL, read once when a process loads it.
//   [Get]           answers of GetTVParam by command number
//   17=0,0,0x52,0   one value a call, in order; the last value answers every later call
//   17=0*5,0x52,0   "value*count" repeats a value; values are decimal (may be negative) or 0x hexadecimal
//   Default=-2      commands without a line (0 when missing)
//   [Set]           answers of SetTVParam by command number, the same form (whatever the value)
//   [SetCountry]    Result=<value> for TVCFG_SetCountry (0 when missing)
//
// Log: tunerhw.log beside the DLL, one line appended per event, shared by every process that loads it:
//   attach pid=<n> exe=<program file>
//   GetTVParam <command> -> <answer> t=<tick>
//   SetTVParam <command> <value> -> <answer> t=<tick>
//   TVCFG_SetCountry "<text>" -> <answer> t=<tick>
//   detach pid=<n>
#include "tunerhw/tvparam.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

namespace
{

// The answers of one command: the next one to give, the last one kept for every call after.
struct Answers {
    std::vector<int> values;
    size_t next = 0;
    int Take()
    {
        const int value = values[next < values.size() ? next : values.size() - 1];
        if (next < values.size())
            next++;
        return value;
    }
};

struct Script {
    std::map<DWORD, Answers> commands;
    int fallback = 0;
};

HMODULE self;
CRITICAL_SECTION lock;
std::string logPath;
Script getScript, setScript;
int countryResult;

std::string BesideDll(const char* name)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(self, path, sizeof(path));
    char* slash = strrchr(path, '\\');
    if (slash)
        slash[1] = 0;
    return std::string(path) + name;
}

void LogLine(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof(text) - 2, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (n > (int)sizeof(text) - 3)
        n = (int)sizeof(text) - 3;
    text[n++] = '\r';
    text[n++] = '\n';
    HANDLE file =
        CreateFileA(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, text, (DWORD)n, &written, nullptr);
    CloseHandle(file);
}

// "12", "-46", "0x52": a 32-bit value; false for anything else.
bool ParseValue(const std::string& text, int* value)
{
    char* end = nullptr;
    const long long v = strtoll(text.c_str(), &end, 0);
    while (end && (*end == ' ' || *end == '\t'))
        end++;
    if (text.empty() || !end || *end || v < -2147483648LL || v > 0xFFFFFFFFLL)
        return false;
    *value = (int)(unsigned)(long long)v;
    return true;
}

// "a,b*3,c": the values in order.
std::vector<int> ParseList(const char* text)
{
    std::vector<int> values;
    std::string item;
    for (const char* p = text;; p++) {
        if (*p && *p != ',') {
            item += *p;
            continue;
        }
        int count = 1, value = 0;
        const size_t star = item.find('*');
        std::string number = item.substr(0, star);
        while (!number.empty() && number[0] == ' ')
            number.erase(0, 1);
        bool ok = ParseValue(number, &value);
        if (ok && star != std::string::npos)
            ok = ParseValue(item.substr(star + 1), &count) && count > 0 && count <= 100000;
        if (ok)
            values.insert(values.end(), (size_t)count, value);
        item.clear();
        if (!*p)
            break;
    }
    return values;
}

void ReadSection(const std::string& ini, const char* section, Script* script)
{
    std::vector<char> keys(32768);
    GetPrivateProfileStringA(section, nullptr, "", keys.data(), (DWORD)keys.size(), ini.c_str());
    for (const char* key = keys.data(); *key; key += strlen(key) + 1) {
        char text[4096] = "";
        GetPrivateProfileStringA(section, key, "", text, sizeof(text), ini.c_str());
        const std::vector<int> values = ParseList(text);
        if (values.empty())
            continue;
        int command = 0;
        if (_stricmp(key, "Default") == 0)
            script->fallback = values[0];
        else if (ParseValue(key, &command))
            script->commands[(DWORD)command].values = values;
    }
}

int Answer(Script& script, DWORD command)
{
    auto it = script.commands.find(command);
    return it == script.commands.end() ? script.fallback : it->second.Take();
}

} // namespace

extern "C" {

int TVAPI GetTVParam(DWORD command)
{
    EnterCriticalSection(&lock);
    const int answer = Answer(getScript, command);
    LogLine("GetTVParam %lu -> %d t=%lu", (unsigned long)command, answer, GetTickCount());
    LeaveCriticalSection(&lock);
    return answer;
}

int TVAPI SetTVParam(DWORD command, int value)
{
    EnterCriticalSection(&lock);
    const int answer = Answer(setScript, command);
    LogLine("SetTVParam %lu %d -> %d t=%lu", (unsigned long)command, value, answer, GetTickCount());
    LeaveCriticalSection(&lock);
    return answer;
}

int TVAPI TVCFG_SetCountry(const char* country)
{
    EnterCriticalSection(&lock);
    LogLine("TVCFG_SetCountry \"%s\" -> %d t=%lu", country ? country : "(null)", countryResult,
            GetTickCount());
    LeaveCriticalSection(&lock);
    return countryResult;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
        InitializeCriticalSection(&lock);
        logPath = BesideDll("tunerhw.log");
        const std::string ini = BesideDll("tunerhw.ini");
        ReadSection(ini, "Get", &getScript);
        ReadSection(ini, "Set", &setScript);
        countryResult = (int)GetPrivateProfileIntA("SetCountry", "Result", 0, ini.c_str());
        char exe[MAX_PATH] = "";
        GetModuleFileNameA(nullptr, exe, sizeof(exe));
        LogLine("attach pid=%lu exe=%s", GetCurrentProcessId(), exe);
    } else if (reason == DLL_PROCESS_DETACH) {
        LogLine("detach pid=%lu", GetCurrentProcessId());
    }
    return TRUE;
}

} // extern "C"
