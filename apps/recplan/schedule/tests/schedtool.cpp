// A command-line front end of the schedule file and its lines, for the checks by an independent reader on
// the host:
//   schedtool fromlines <lines.txt> <timerrec.BIN>   each line parsed (SchedLineToRec), the file written
//   schedtool tolines <timerrec.BIN> <lines.txt>     the file loaded, each entry's line written
//   schedtool count <file>...                        per file: "<entries> <bad>" after loading it, bad being
//                                                    the entries whose texts do not end in their fields
//   schedtool diskfree <path>                        SchedDiskFreeKB
#include "schedule/schedfile.h"
#include "schedule/schedhelp.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{

int FromLines(const char* linesPath, const char* binPath)
{
    FILE* in = fopen(linesPath, "rb");
    if (!in)
        return 2;
    std::vector<SCHEDREC> recs;
    char line[4096];
    while (fgets(line, sizeof(line), in)) {
        line[strcspn(line, "\r\n")] = 0;
        SCHEDREC rec;
        SchedLineToRec(&rec, line);
        recs.push_back(rec);
    }
    fclose(in);
    if (!SchedFileSetPath(binPath))
        return 2;
    return SchedFileWriteRecs(recs.data(), (int)recs.size()) ? 0 : 1;
}

int ToLines(const char* binPath, const char* linesPath)
{
    if (!SchedFileSetPath(binPath))
        return 2;
    SchedFileLoad();
    FILE* out = fopen(linesPath, "wb");
    if (!out)
        return 2;
    int count = 0;
    const SCHEDREC* recs = SchedFileEntries(&count);
    for (int i = 0; i < count; i++) {
        SCHEDREC rec = recs[i];
        char line[SCHED_LINE_SIZE];
        SchedRecToLine(&rec, line, sizeof(line));
        fprintf(out, "%s\n", line);
    }
    fclose(out);
    return 0;
}

int Count(int argc, char** argv)
{
    for (int i = 0; i < argc; i++) {
        if (!SchedFileSetPath(argv[i]))
            return 2;
        const int loaded = SchedFileLoad();
        int count = 0, bad = 0;
        const SCHEDREC* recs = SchedFileEntries(&count);
        for (int e = 0; e < count; e++) {
            SCHEDREC rec = recs[e];
            bad += memchr(rec.date, 0, sizeof(rec.date)) == nullptr ||
                   memchr(rec.notes, 0, sizeof(rec.notes)) == nullptr;
            char line[SCHED_LINE_SIZE];
            SchedRecToLine(&rec, line, sizeof(line));
            SchedLineToRec(&rec, line);
        }
        printf("%d %d\n", loaded == count ? count : -1, bad);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], "fromlines") == 0)
        return FromLines(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "tolines") == 0)
        return ToLines(argv[2], argv[3]);
    if (argc >= 3 && strcmp(argv[1], "count") == 0)
        return Count(argc - 2, argv + 2);
    if (argc == 3 && strcmp(argv[1], "diskfree") == 0) {
        printf("%lld\n", (long long)SchedDiskFreeKB(argv[2]));
        return 0;
    }
    fprintf(stderr, "usage: schedtool fromlines|tolines|count|diskfree ...\n");
    return 2;
}
