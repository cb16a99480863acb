/*
 * Keeps INI files as parsed sections and entries in g_files, found by a linear search on a folded
 * full path. Texts enter through FuzzIniServe and Parse or through the replaced write calls; the
 * replaced read calls look in the same slots and copy the answer out as a string or a list of
 * strings. g_lock guards the slots, so IniOverlayInstall, which creates the lock, has to run
 * before the other entry points. IniOverlayReset empties the slots between cases.
 */
#include "inioverlay.h"

#include "fuzz.h"
#include "iathook.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>


namespace
{

struct Entry {
    std::string key;
    std::string value;
    // False for a line without '=', so that "a" and "a=" stay apart when a section is written out
    // again.
    bool hasValue;
};

struct Section {
    std::string name;
    std::vector<Entry> entries;
};

struct IniFile {
    std::vector<Section> sections; // the first may be the nameless one before any header
};

// The files served or written in the case so far (a handful).
struct FileSlot {
    std::string key;
    IniFile ini;
};
// Held by the callers of Lookup and LookupOrAdd for as long as they use the result: adding a slot
// may move the others, and a reset destroys them.
CRITICAL_SECTION g_lock;
std::vector<FileSlot> g_files;

// The line feed is not among them because Parse splits on it; the carriage return of a CR LF pair
// goes as a trailing blank.
bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == 0x1A;
}

// Works on the half-open range [begin, end); a range of blanks alone gives an empty string.
std::string Trim(const char* begin, const char* end)
{
    while (begin < end && Blank(*begin))
        begin++;
    while (end > begin && Blank(end[-1]))
        end--;
    return std::string(begin, end);
}

char Fold(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

// Names compare without regard to the case of ASCII letters (the platform's own comparison goes through wide
// characters and costs the runner most of its time on files of a few hundred keys).
bool SameName(const std::string& a, const char* b)
{
    const char* p = a.c_str();
    for (; *p && *b; p++, b++) {
        if (Fold(*p) != Fold(*b))
            return false;
    }
    // Both must end together: "key" against "keys" stops at a terminator and an 's', which differ.
    return *p == *b;
}

// The name the file is kept under: a bare name lies in the Windows folder, a path is made whole; upper case.
// Made in the caller's buffer: the lookups of every read allocate nothing.
void FileKey(const char* file, char (&full)[MAX_PATH * 2])
{
    full[0] = 0;
    if (!file)
        file = "win.ini";
    if (!strpbrk(file, "\\/:")) {
        // The folder takes at most 259 characters, the backslash one and the name 259: 519, which
        // with the terminator just fills the 520 bytes.
        GetWindowsDirectoryA(full, MAX_PATH);
        strcat(full, "\\");
        strncat(full, file, MAX_PATH - 1);
    } else if (!GetFullPathNameA(file, sizeof(full), full, nullptr)) {
        // A path the platform cannot make whole is kept as given, cut to the buffer, so that it
        // still has a key.
        lstrcpynA(full, file, sizeof(full));
    }
    for (char* p = full; *p; p++)
        *p = Fold(*p);
}

IniFile Parse(const char* text, size_t size)
{
    IniFile f;
    Section* current = nullptr;
    const char* end = text + size;
    for (const char* line = text; line < end;) {
        // A last line without a line feed runs to the end of the text. Lengths come from size, so
        // a NUL byte does not stop the parse.
        const char* next = (const char*)memchr(line, '\n', (size_t)(end - line));
        const char* lineEnd = next ? next : end;
        const char* p = line;
        while (p < lineEnd && Blank(*p))
            p++;
        // Moved on before the checks below, since each continue relies on line already standing at
        // the next one.
        line = next ? next + 1 : end;
        if (p == lineEnd)
            continue;
        if (*p == '[') {
            // Searches back for the last ']' of the line: "[a]b] x" names the section "a]b" and
            // drops the rest. Without a ']' close ends at p and the line is taken as an entry.
            const char* close = lineEnd;
            while (close > p && close[-1] != ']')
                close--;
            if (close > p + 1) {
                f.sections.push_back(Section{Trim(p + 1, close - 1), {}});
                // Taken anew after each added section, because push_back may move the sections and
                // leave the old pointer dangling.
                current = &f.sections.back();
                continue;
            }
        }
        if (!current) {
            f.sections.push_back(Section{"", {}});
            current = &f.sections.back();
        }
        // The first '=' divides the line, so "a=b=c" is the key "a" with the value "b=c".
        const char* eq = (const char*)memchr(p, '=', (size_t)(lineEnd - p));
        if (eq)
            current->entries.push_back(Entry{Trim(p, eq), Trim(eq + 1, lineEnd), true});
        else
            current->entries.push_back(Entry{Trim(p, lineEnd), "", false});
    }
    return f;
}

IniFile* Lookup(const char* file)
{
    char key[MAX_PATH * 2];
    FileKey(file, key);
    for (FileSlot& f : g_files) {
        if (f.key == key)
            return &f.ini;
    }
    return nullptr;
}

IniFile& LookupOrAdd(const char* file)
{
    if (IniFile* f = Lookup(file))
        return *f;
    char key[MAX_PATH * 2];
    // Made a second time because Lookup keeps its key to itself.
    FileKey(file, key);
    g_files.push_back(FileSlot{key, {}});
    return g_files.back().ini;
}

// A header may occur more than once, and Parse keeps each as its own section. The search goes on
// through the later ones of the same name, and the first matching entry wins.
const Entry* FindEntry(IniFile* f, const char* section, const char* key)
{
    if (!f)
        return nullptr;
    for (const Section& s : f->sections) {
        if (!SameName(s.name, section))
            continue;
        for (const Entry& e : s.entries) {
            if (SameName(e.key, key))
                return &e;
        }
    }
    return nullptr;
}

// Copies n characters into a buffer of size bytes, cut with a terminator; the count of characters copied. A NUL
// inside the text ends it, as in a C string.
DWORD CopyCut(const char* text, size_t n, char* buffer, DWORD size)
{
    const void* nul = memchr(text, 0, n);
    if (nul)
        n = (size_t)((const char*)nul - text);
    // Needs size of at least 1, since size - 1 would wrap at 0; GetString turns a zero size away
    // first. With size 4, "hello" becomes "hel" and the result is 3.
    if (n > size - 1)
        n = size - 1;
    memcpy(buffer, text, n);
    buffer[n] = 0;
    return (DWORD)n;
}

// A list of names, each terminated, and a second terminator at the end; cut lists return size - 2.
DWORD CopyList(const std::vector<std::string>& names, char* buffer, DWORD size)
{
    if (size < 2) {
        if (size)
            buffer[0] = 0;
        return 0;
    }
    DWORD used = 0;
    for (const std::string& name : names) {
        // Measured up to the first NUL rather than by size(), so that a name with a NUL inside
        // does not read as two items of the list.
        size_t n = strlen(name.c_str());
        if (used + n + 1 > size - 1) {
            size_t fit = size - 2 - used;
            memcpy(buffer + used, name.c_str(), fit);
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return size - 2;
        }
        memcpy(buffer + used, name.c_str(), n + 1);
        used += (DWORD)n + 1;
    }
    // An empty list still gets two terminators, so a caller that steps from string to string stops
    // at once.
    buffer[used] = 0;
    if (used == 0 && size > 1)
        buffer[1] = 0;
    return used;
}

// A value without one pair of quotes around it.
DWORD CopyValue(const std::string& value, char* buffer, DWORD size)
{
    // A lone quote stays, as do two unlike ones; '"x"' in single quotes loses these and keeps the
    // double ones.
    if (value.size() > 1 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        return CopyCut(value.data() + 1, value.size() - 2, buffer, size);
    return CopyCut(value.data(), value.size(), buffer, size);
}

// A null section asks for the section names, whatever key is; a null key asks for the keys of the
// section, gathered from every section of that name.
DWORD WINAPI GetString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buffer, DWORD size, LPCSTR file)
{
    if (!buffer || !size)
        return 0;
    EnterCriticalSection(&g_lock);
    IniFile* f = Lookup(file);
    DWORD n = 0;
    if (!section) {
        std::vector<std::string> names;
        if (f) {
            for (const Section& s : f->sections)
                names.push_back(s.name);
        }
        n = CopyList(names, buffer, size);
    } else if (!key) {
        std::vector<std::string> keys;
        if (f) {
            for (const Section& s : f->sections) {
                if (SameName(s.name, section)) {
                    for (const Entry& e : s.entries)
                        keys.push_back(e.key);
                }
            }
        }
        n = CopyList(keys, buffer, size);
    } else if (const Entry* e = FindEntry(f, section, key)) {
        n = CopyValue(e->value, buffer, size);
    } else {
        // The default loses its trailing blanks.
        const char* d = def ? def : "";
        size_t len = strlen(d);
        // Spaces alone are cut here, not the other characters Blank knows: a default ending in a
        // tab keeps it.
        while (len && d[len - 1] == ' ')
            len--;
        n = CopyCut(d, len, buffer, size);
    }
    LeaveCriticalSection(&g_lock);
    return n;
}

UINT WINAPI GetInt(LPCSTR section, LPCSTR key, INT def, LPCSTR file)
{
    char text[64];
    // The empty default makes a missing key look like an empty value, and both give def. Text that
    // is no number gives 0 instead, and "12abc" gives 12.
    if (!GetString(section, key, "", text, sizeof(text), file) || !text[0])
        return (UINT)def;
    return (UINT)strtol(text, nullptr, 10);
}

DWORD WINAPI GetSection(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR file)
{
    if (!buffer || !size)
        return 0;
    EnterCriticalSection(&g_lock);
    std::vector<std::string> lines;
    if (IniFile* f = Lookup(file)) {
        for (const Section& s : f->sections) {
            // Sections of the same name are listed as one. Quotes around values stay, unlike in
            // GetString.
            if (section && SameName(s.name, section)) {
                for (const Entry& e : s.entries)
                    lines.push_back(e.hasValue ? e.key + "=" + e.value : e.key);
            }
        }
    }
    DWORD n = CopyList(lines, buffer, size);
    LeaveCriticalSection(&g_lock);
    return n;
}

DWORD WINAPI GetSectionNames(LPSTR buffer, DWORD size, LPCSTR file)
{
    // The null section selects the branch of GetString that lists section names.
    return GetString(nullptr, nullptr, nullptr, buffer, size, file);
}

// With create false a missing section gives null, so deleting a key does not leave an empty
// section behind. The pointer holds until sections are added or removed.
Section* SectionFor(IniFile& f, const char* name, bool create)
{
    for (Section& s : f.sections) {
        if (SameName(s.name, name))
            return &s;
    }
    if (!create)
        return nullptr;
    f.sections.push_back(Section{Trim(name, name + strlen(name)), {}});
    return &f.sections.back();
}

// A null key removes every section of that name, a null value removes one key, and otherwise the
// value is set or added. Removing what is not there also returns TRUE.
BOOL WINAPI WriteString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file)
{
    if (!section)
        return FALSE; // a flush of the cache: nothing to do
    EnterCriticalSection(&g_lock);
    IniFile& f = LookupOrAdd(file);
    if (!key) {
        for (size_t i = 0; i < f.sections.size();) {
            // After an erase the next section has moved to index i, so i stays.
            if (SameName(f.sections[i].name, section))
                f.sections.erase(f.sections.begin() + i);
            else
                i++;
        }
    } else if (Section* s = SectionFor(f, section, value != nullptr)) {
        std::string k = Trim(key, key + strlen(key));
        Entry* found = nullptr;
        for (size_t i = 0; i < s->entries.size(); i++) {
            if (SameName(s->entries[i].key, k.c_str())) {
                if (!value)
                    s->entries.erase(s->entries.begin() + i);
                else
                    found = &s->entries[i];
                // Has to leave the loop after an erase, which shifts the entries. Stopping at the
                // first match also fits FindEntry, which reads the first one.
                break;
            }
        }
        if (value) {
            std::string v = Trim(value, value + strlen(value));
            if (found)
                found->value = v, found->hasValue = true;
            else
                s->entries.push_back(Entry{k, v, true});
        }
    }
    LeaveCriticalSection(&g_lock);
    return TRUE;
}

BOOL WINAPI WriteSection(LPCSTR section, LPCSTR lines, LPCSTR file)
{
    if (!section)
        return FALSE;
    // Drops the old section with all its keys, so the lines below replace it rather than add to
    // it; with null lines the removal is the whole job.
    WriteString(section, nullptr, nullptr, file);
    if (!lines)
        return TRUE;
    EnterCriticalSection(&g_lock);
    IniFile& f = LookupOrAdd(file);
    Section* s = SectionFor(f, section, true);
    // The lines lie one after another, each terminated, and an empty string ends them.
    for (const char* p = lines; *p; p += strlen(p) + 1) {
        const char* eq = strchr(p, '=');
        const char* end = p + strlen(p);
        if (eq)
            s->entries.push_back(Entry{Trim(p, eq), Trim(eq + 1, end), true});
        else
            s->entries.push_back(Entry{Trim(p, end), "", false});
    }
    LeaveCriticalSection(&g_lock);
    return TRUE;
}

DWORD WINAPI GetWinIniString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buffer, DWORD size)
{
    // The bare name resolves to the Windows folder, the same slot a null file name reaches.
    return GetString(section, key, def, buffer, size, "win.ini");
}

UINT WINAPI GetWinIniInt(LPCSTR section, LPCSTR key, INT def)
{
    return GetInt(section, key, def, "win.ini");
}

BOOL WINAPI WriteWinIniString(LPCSTR section, LPCSTR key, LPCSTR value)
{
    return WriteString(section, key, value, "win.ini");
}

struct Hook {
    const char* name;
    void* replacement;
};
// Used both to place the hooks and to tell which imports are answered. The casts hide a wrong
// signature, so each replacement must match its function's parameters and calling convention
// exactly.
const Hook kHooks[] = {
    {"GetPrivateProfileStringA", (void*)GetString},
    {"GetPrivateProfileIntA", (void*)GetInt},
    {"GetPrivateProfileSectionA", (void*)GetSection},
    {"GetPrivateProfileSectionNamesA", (void*)GetSectionNames},
    {"WritePrivateProfileStringA", (void*)WriteString},
    {"WritePrivateProfileSectionA", (void*)WriteSection},
    {"GetProfileStringA", (void*)GetWinIniString},
    {"GetProfileIntA", (void*)GetWinIniInt},
    {"WriteProfileStringA", (void*)WriteWinIniString},
};

} // namespace

bool IniOverlayInstall(std::vector<std::string>* missing)
{
    InitializeCriticalSection(&g_lock);
    // The result is ignored because the program need not import all of these.
    for (const Hook& h : kHooks)
        IatHook("kernel32.dll", h.name, h.replacement, nullptr);
    for (const std::string& name : IatImports("kernel32.dll")) {
        // Catches forms without a replacement, such as GetPrivateProfileStringW, which would
        // otherwise reach real files. The result counts on *missing being empty on entry.
        if (name.find("Profile") == std::string::npos)
            continue;
        bool known = false;
        for (const Hook& h : kHooks)
            known = known || name == h.name;
        if (!known)
            missing->push_back(name);
    }
    return missing->empty();
}

void IniOverlayReset()
{
    EnterCriticalSection(&g_lock);
    // The vector keeps its own storage, so the first case to use it may leave one block more; the
    // runner's second run of such a case leaves none.
    g_files.clear();
    LeaveCriticalSection(&g_lock);
}

void FuzzIniServe(const char* file, const void* text, size_t size)
{
    // Parsed before the lock is taken; the result replaces the whole file, earlier writes
    // included.
    IniFile parsed = Parse((const char*)text, size);
    EnterCriticalSection(&g_lock);
    LookupOrAdd(file) = std::move(parsed);
    LeaveCriticalSection(&g_lock);
}

void FuzzIniServeText(const char* file, const char* text)
{
    FuzzIniServe(file, text, strlen(text));
}

// Built from the parsed form, not the served bytes: " a = 1 " comes back as "a=1", and the
// nameless section gets the header "[]". An unknown file gives an empty string.
std::string FuzzIniText(const char* file)
{
    std::string out;
    EnterCriticalSection(&g_lock);
    if (IniFile* f = Lookup(file)) {
        for (const Section& s : f->sections) {
            out += "[" + s.name + "]\r\n";
            for (const Entry& e : s.entries)
                out += e.hasValue ? e.key + "=" + e.value + "\r\n" : e.key + "\r\n";
        }
    }
    LeaveCriticalSection(&g_lock);
    return out;
}
