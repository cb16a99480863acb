/*
 * Turns compact channel plans into frequency tables and hands the tuning code the table that fits
 * a TV format and an air or cable source. Each plan is a short list of runs; Expand writes a run
 * out channel by channel, and Tables keeps the results for the life of the program.
 * TunerGetChTable picks from them by matching kPlans, whose row numbers are also the indexes of
 * the expanded tables. A second pair of tables, filled from outside through TunerUserTable,
 * replaces the built-in ones when the user format or the user-table setting is on. In both kinds a
 * frequency of 0 means that the channel does not exist.
 */
#include "core/tvstate.h"
#include "core/tvtuner.h"

#include "core/tvuser.h"

#include <iterator>
#include <string.h>

namespace
{

// A run of channels: channel first has start, each following one up to last adds step. Frequencies are
// in units of 10 kHz, so every table value is the exact decimal the broadcasters' channel plans give.
struct ChSegment {
    int first;
    // Inclusive, so a run with first equal to last is a single channel and its step is never used.
    int last;
    // For example {7, 13, 17525, 600} gives channel 7 175.25 MHz and channel 10 17525 + 3 * 600 =
    // 19325, which is 193.25 MHz.
    int start10kHz;
    int step10kHz;
};

// Channel plans by band and TV format. Channels not listed do not exist (frequency 0).
const ChSegment kAirNtsc[] = {{1, 1, 7325, 0}, {2, 4, 5525, 600},   {5, 5, 7725, 0},
                              {6, 6, 8325, 0}, {7, 13, 17525, 600}, {14, 69, 47125, 600}};
// Channels 1 to 13 equal the air plan; from 14 on the two part, 121.25 MHz here against 471.25 on
// air. Channels 95 to 99 (91.25 to 115.25) lie below channel 14, so a higher number does not mean
// a higher frequency.
const ChSegment kCableNtsc[] = {{1, 1, 7325, 0},      {2, 4, 5525, 600},   {5, 5, 7725, 0},
                                {6, 6, 8325, 0},      {7, 13, 17525, 600}, {14, 22, 12125, 600},
                                {23, 94, 21725, 600}, {95, 99, 9125, 600}, {100, 125, 64925, 600}};
// Most channels lie 1.25 MHz below kCableNtsc (channel 2 is 54.00 instead of 55.25), but 5 and 6
// lie 0.75 MHz above it, so the plan cannot be made with one fixed offset.
const ChSegment kCableHrc[] = {{1, 1, 7200, 0},      {2, 4, 5400, 600},   {5, 5, 7800, 0},
                               {6, 6, 8400, 0},      {7, 13, 17400, 600}, {14, 22, 12000, 600},
                               {23, 94, 21600, 600}, {95, 99, 9000, 600}, {100, 125, 64800, 600}};
// Equal to kCableNtsc except for channels 5 and 6, which are 2 MHz higher (79.25 and 85.25).
const ChSegment kCableIrc[] = {{1, 1, 7325, 0},      {2, 4, 5525, 600},   {5, 5, 7925, 0},
                               {6, 6, 8525, 0},      {7, 13, 17525, 600}, {14, 22, 12125, 600},
                               {23, 94, 21725, 600}, {95, 99, 9125, 600}, {100, 125, 64925, 600}};
// Channel 8 needs a new run because it is only 4 MHz above channel 7 (193.25 after 189.25), not a
// full step of 6.
const ChSegment kAirJapan[] = {
    {1, 3, 9125, 600}, {4, 7, 17125, 600}, {8, 12, 19325, 600}, {13, 62, 47125, 600}};
const ChSegment kCableJapan[] = {
    {1, 3, 9125, 600},    {4, 7, 17125, 600}, {8, 12, 19325, 600}, {13, 21, 10925, 600}, {22, 22, 16525, 0},
    {23, 23, 22325, 0},   {24, 24, 23125, 0}, {25, 25, 23725, 0},  {26, 26, 25625, 0},   {27, 27, 26225, 0},
    {28, 30, 26625, 600}, {31, 31, 24325, 0}, {32, 32, 24925, 0},  {33, 68, 25325, 600}};
// Channel 1 (69.25) lies above channels 2 to 4 (48.25 to 62.25), so it has a run of its own.
const ChSegment kAir32[] = {
    {1, 1, 6925, 0}, {2, 4, 4825, 700}, {5, 12, 17525, 700}, {13, 20, 23200, 800}, {21, 69, 47125, 800}};
// Single-channel runs stand wherever the spacing is irregular. The last regular run ends at
// channel 117 with 52725 + 41 * 800 = 85525, or 855.25 MHz, and channel 118 drops back to 523.75.
const ChSegment kCable32[] = {
    {1, 1, 9025, 0},      {2, 7, 4825, 700},    {8, 35, 10525, 700},  {36, 56, 30325, 800},
    {57, 57, 9725, 0},    {58, 58, 31625, 0},   {59, 59, 32350, 0},   {60, 60, 33050, 0},
    {61, 63, 37250, 700}, {64, 64, 43625, 0},   {65, 65, 44325, 0},   {66, 66, 47125, 0},
    {67, 67, 47925, 0},   {68, 68, 48550, 0},   {69, 69, 49250, 0},   {70, 70, 49525, 0},
    {71, 73, 49975, 350}, {74, 74, 51125, 0},   {75, 75, 52075, 0},   {76, 117, 52725, 800},
    {118, 118, 52375, 0}, {119, 119, 55625, 0}, {120, 120, 65175, 0}, {121, 121, 68325, 0},
    {122, 122, 71575, 0}, {123, 123, 74725, 0}, {124, 124, 77975, 0}, {125, 125, 81125, 0}};
// The spacing is about 7.05 MHz rounded to 10 kHz, so neighbours differ by 705 or 706 units and
// only stretches with equal differences can share a run: 18 to 20 are 259.88, 266.93 and 273.98,
// while 21 is 281.04.
const ChSegment kCable45[] = {
    {2, 2, 4823, 0},      {3, 3, 5529, 0},      {4, 4, 6224, 0},    {5, 5, 17522, 0},   {6, 6, 18227, 0},
    {7, 7, 18933, 0},     {8, 8, 19638, 0},     {9, 9, 20344, 0},   {10, 10, 21049, 0}, {11, 11, 21755, 0},
    {12, 12, 22460, 0},   {13, 13, 12584, 0},   {14, 14, 23166, 0}, {15, 15, 23871, 0}, {16, 16, 24577, 0},
    {17, 17, 25282, 0},   {18, 20, 25988, 705}, {21, 21, 28104, 0}, {22, 22, 28809, 0}, {23, 23, 29515, 0},
    {24, 24, 30220, 0},   {25, 25, 30926, 0},   {26, 26, 31631, 0}, {27, 27, 32337, 0}, {28, 28, 33042, 0},
    {29, 29, 33748, 0},   {30, 30, 34453, 0},   {31, 31, 35159, 0}, {32, 32, 35864, 0}, {33, 35, 36570, 705},
    {36, 38, 38686, 705}, {39, 39, 40802, 0},   {40, 40, 41508, 0}, {41, 41, 42213, 0}, {42, 42, 42919, 0},
    {43, 43, 43624, 0},   {44, 44, 44330, 0},   {45, 45, 11170, 0}, {46, 46, 11878, 0}, {47, 47, 47152, 0},
    {48, 48, 47857, 0},   {49, 51, 48563, 705}, {52, 52, 50679, 0}, {53, 53, 51384, 0}, {54, 54, 52090, 0},
    {55, 55, 52795, 0},   {56, 56, 53501, 0},   {57, 57, 54206, 0}, {58, 58, 13289, 0}};
const ChSegment kCable49[] = {
    {2, 9, 4825, 700}, {10, 37, 10525, 700}, {38, 96, 30325, 800}, {97, 97, 75525, 0}, {98, 107, 78325, 800}};
const ChSegment kAir46[] = {{1, 19, 14400, 800},  {20, 20, 38400, 0}, {21, 21, 39200, 0},
                            {22, 37, 48000, 800}, {38, 38, 60725, 0}, {39, 68, 61600, 800},
                            {69, 69, 64400, 0}};
// A sparse plan: numbers between the runs, such as 6, 8 and 10, stay 0 after Expand and so count
// as missing channels.
const ChSegment kCable46[] = {{5, 5, 17525, 0},      {7, 7, 18925, 0},      {9, 9, 20325, 0},
                              {11, 11, 21725, 0},    {21, 21, 47125, 0},    {22, 22, 48175, 0},
                              {24, 26, 49225, 1050}, {28, 30, 52375, 1100}, {32, 32, 55625, 0},
                              {33, 33, 55625, 0},    {34, 34, 56675, 0},    {37, 37, 59825, 0},
                              {41, 41, 63075, 0},    {42, 42, 64125, 0},    {44, 47, 65175, 1050},
                              {49, 49, 69475, 0},    {50, 50, 70525, 0},    {52, 55, 71575, 1050},
                              {58, 58, 76925, 0},    {60, 63, 77975, 1050}, {65, 65, 82175, 0}};
// The numbering jumps back twice: channel 44 is 69.25 MHz although 43 is 463.25, and 49 to 58 fill
// 105.25 to 168.25.
const ChSegment kCable47[] = {
    {1, 4, 4125, 700}, {5, 22, 17525, 700}, {23, 43, 30325, 800}, {44, 48, 6925, 700}, {49, 58, 10525, 700}};
// Channels 15 to 20 are not listed and stay 0. The step changes from 8 to 7 MHz at channel 29, the
// first one after 527.25.
const ChSegment kAir40[] = {{1, 1, 5725, 0},     {2, 2, 6425, 0},    {3, 3, 8625, 0},    {4, 4, 9525, 0},
                            {5, 5, 10225, 0},    {6, 9, 17525, 700}, {10, 10, 20925, 0}, {11, 11, 21625, 0},
                            {12, 12, 22425, 0},  {13, 13, 4625, 0},  {14, 14, 13825, 0}, {21, 28, 47125, 800},
                            {29, 69, 53425, 700}};
const ChSegment kAir33[] = {{1, 3, 4975, 800},    {4, 4, 7725, 0},      {5, 5, 8525, 0},
                            {6, 12, 16825, 800},  {13, 15, 47125, 800}, {16, 16, 49325, 0},
                            {17, 24, 50325, 800}, {25, 57, 60725, 800}};
const ChSegment kCable33[] = {{1, 3, 4975, 800},   {4, 4, 7725, 0},      {5, 5, 8525, 0},
                              {6, 49, 11225, 800}, {50, 62, 46325, 800}, {63, 95, 60725, 800}};
const ChSegment kAir42[] = {{1, 3, 4975, 800},   {4, 4, 7725, 0},      {5, 5, 8525, 0},
                            {6, 12, 16825, 800}, {13, 24, 47125, 800}, {25, 57, 60725, 800}};
const ChSegment kAir48[] = {{1, 1, 4975, 0},       {2, 2, 6575, 0},      {3, 3, 7775, 0},
                            {4, 8, 11225, 800},    {9, 21, 16825, 800},  {22, 30, 29625, 800},
                            {31, 33, 47125, 1600}, {34, 34, 51125, 0},   {35, 35, 52925, 0},
                            {36, 40, 52725, 800},  {41, 41, 15225, 0},   {42, 42, 16025, 0},
                            {43, 45, 27225, 800},  {46, 57, 36825, 800}, {58, 58, 46325, 0}};
// Channels 1 to 57 repeat kAir42; the cable-only channels start at 61, and 58 to 60 do not exist.
const ChSegment kCable42[] = {{1, 3, 4975, 800},    {4, 4, 7725, 0},      {5, 5, 8525, 0},
                              {6, 12, 16825, 800},  {13, 24, 47125, 800}, {25, 57, 60725, 800},
                              {61, 67, 11225, 800}, {68, 97, 22425, 800}, {98, 98, 46325, 0}};
// Holds the same runs as kAir48 but still needs its own row in kPlans: rows are matched on the
// cable flag too, and without one format 48 on cable would get the NTSC cable table.
const ChSegment kCable48[] = {{1, 1, 4975, 0},       {2, 2, 6575, 0},      {3, 3, 7775, 0},
                              {4, 8, 11225, 800},    {9, 21, 16825, 800},  {22, 30, 29625, 800},
                              {31, 33, 47125, 1600}, {34, 34, 51125, 0},   {35, 35, 52925, 0},
                              {36, 40, 52725, 800},  {41, 41, 15225, 0},   {42, 42, 16025, 0},
                              {43, 45, 27225, 800},  {46, 57, 36825, 800}, {58, 58, 46325, 0}};
const ChSegment kAir44[] = {
    {1, 1, 4975, 0}, {2, 2, 5925, 0}, {3, 5, 7725, 800}, {6, 12, 17525, 800}, {21, 69, 47125, 800}};
const ChSegment kCable44[] = {{1, 1, 4975, 0},     {2, 2, 5925, 0},      {3, 5, 7725, 800},
                              {6, 12, 17525, 800}, {21, 70, 47125, 800}, {75, 95, 30325, 800}};
const ChSegment kAir43[] = {{1, 3, 4825, 700}, {4, 11, 17525, 700}};
// The last run reaches from 111.25 MHz at channel 6 to 11125 + 93 * 800 = 85525, or 855.25 MHz, at
// channel 99.
const ChSegment kCable43[] = {{1, 1, 4975, 0}, {2, 2, 5925, 0}, {3, 5, 7725, 800}, {6, 99, 11125, 800}};
const ChSegment kAir35[] = {{2, 4, 4825, 700}, {5, 12, 17525, 700}, {21, 69, 47125, 800}};
const ChSegment kCable35[] = {
    {1, 1, 4575, 0}, {2, 9, 4825, 700}, {10, 37, 10525, 700}, {38, 107, 30325, 800}};
// Channels 11 to 26 are 12 MHz apart (116.75 to 296.75). Channels 27 to 29 then go back down to
// 48.25, so frequencies do not rise with the number here either.
const ChSegment kAir16[] = {{1, 1, 4775, 0},     {2, 2, 5575, 0},      {3, 3, 6050, 0},
                            {4, 4, 6375, 0},     {5, 10, 17600, 800},  {11, 26, 11675, 1200},
                            {27, 29, 4825, 700}, {30, 36, 17525, 700}, {37, 69, 47125, 800}};
const ChSegment kCable16[] = {
    {3, 8, 4825, 700}, {9, 36, 10525, 700}, {37, 57, 30325, 800}, {61, 109, 47125, 800}};
const ChSegment kAir17[] = {{2, 4, 4825, 700}, {5, 12, 17525, 700}, {21, 69, 47125, 800}};
const ChSegment kCable17[] = {{2, 4, 4825, 700},    {5, 12, 17525, 700},  {21, 69, 47125, 800},
                              {71, 80, 10525, 700}, {81, 90, 23125, 700}, {91, 111, 30325, 800}};
const ChSegment kAir18[] = {{2, 4, 4825, 700}, {5, 12, 17525, 700}};
const ChSegment kCable18[] = {{2, 4, 4825, 700}, {5, 12, 17525, 700}, {21, 69, 47125, 800}};

// One row serves one source (air or cable) and up to four formats. No pair of source and format
// occurs twice in kPlans, so the order of the rows does not affect the result.
struct ChPlan {
    int cable;
    // Entries left out of the initialiser are 0. A row with four formats, such as {32, 45, 47,
    // 49}, has no 0 at all, so readers must also stop at the end of the array.
    int formats[4]; // 0 ends the list
    const ChSegment* segments;
    size_t count;
};

// The plans of formats with their own tables; every other code takes the NTSC tables.
const ChPlan kPlans[] = {
    {1, {3}, kCableHrc, std::size(kCableHrc)},
    {1, {4}, kCableIrc, std::size(kCableIrc)},
    {0, {2, 3, 4}, kAirJapan, std::size(kAirJapan)},
    {1, {2}, kCableJapan, std::size(kCableJapan)},
    {0, {32, 45, 47, 49}, kAir32, std::size(kAir32)},
    {1, {32, 40}, kCable32, std::size(kCable32)},
    {1, {45}, kCable45, std::size(kCable45)},
    {1, {49}, kCable49, std::size(kCable49)},
    {0, {46}, kAir46, std::size(kAir46)},
    {1, {46}, kCable46, std::size(kCable46)},
    {1, {47}, kCable47, std::size(kCable47)},
    {0, {40}, kAir40, std::size(kAir40)},
    {0, {33}, kAir33, std::size(kAir33)},
    {1, {33}, kCable33, std::size(kCable33)},
    {0, {42}, kAir42, std::size(kAir42)},
    {0, {48}, kAir48, std::size(kAir48)},
    {1, {42}, kCable42, std::size(kCable42)},
    {1, {48}, kCable48, std::size(kCable48)},
    {0, {44}, kAir44, std::size(kAir44)},
    {1, {44}, kCable44, std::size(kCable44)},
    {0, {43}, kAir43, std::size(kAir43)},
    {1, {43}, kCable43, std::size(kCable43)},
    {0, {35}, kAir35, std::size(kAir35)},
    {1, {35}, kCable35, std::size(kCable35)},
    {0, {16}, kAir16, std::size(kAir16)},
    {1, {16}, kCable16, std::size(kCable16)},
    {0, {17}, kAir17, std::size(kAir17)},
    {1, {17}, kCable17, std::size(kCable17)},
    {0, {18}, kAir18, std::size(kAir18)},
    {1, {18}, kCable18, std::size(kCable18)},
};

// A channel table as the tuning code reads it: MHz by channel number, index 0 unused.
struct ChTable {
    // Air plans use the cable size too, so that one Expand serves both; readers of an air table
    // are told the smaller count by TunerGetChTable.
    double mhz[TV_CABLE_CHANNELS + 1];
};

// Fills the whole table from its runs. If runs overlapped, the later one would win.
void Expand(const ChSegment* segments, size_t count, ChTable* table)
{
    // Must come first: the runs write only the channels they list, and the rest have to read 0,
    // meaning no such channel.
    memset(table, 0, sizeof(*table));
    for (size_t i = 0; i < count; i++) {
        const ChSegment& s = segments[i];
        // The second test cuts off a run that goes past the end of the table. The sum is made in
        // integers and divided once, so rounding errors do not add up along a run: channel 13 of
        // {7, 13, 17525, 600} is exactly 21125 / 100 = 211.25.
        for (int ch = s.first; ch <= s.last && ch <= TV_CABLE_CHANNELS; ch++)
            table->mhz[ch] = (s.start10kHz + (ch - s.first) * s.step10kHz) / 100.0;
    }
}

// The expanded tables, built once: the NTSC pair first, then one per plan.
struct ChTables {
    ChTable airNtsc;
    ChTable cableNtsc;
    // plan[i] belongs to kPlans[i]; TunerGetChTable relies on the two indexes being the same.
    ChTable plan[std::size(kPlans)];
    ChTables()
    {
        Expand(kAirNtsc, std::size(kAirNtsc), &airNtsc);
        Expand(kCableNtsc, std::size(kCableNtsc), &cableNtsc);
        for (size_t i = 0; i < std::size(kPlans); i++)
            Expand(kPlans[i].segments, kPlans[i].count, &plan[i]);
    }
};

const ChTables& Tables()
{
    // Built at the first call and constant afterwards, so pointers into it stay valid until the
    // program ends.
    static const ChTables tables;
    return tables;
}

// The user channel tables of MVNTVDIV.INI, empty until TunerUserTableLoad fills them.
double g_userAir[TV_AIR_CHANNELS + 1];
// The two user tables have different lengths, unlike the expanded ones: an air channel above
// TV_AIR_CHANNELS would be written past the end of g_userAir.
double g_userCable[TV_CABLE_CHANNELS + 1];

} // namespace

// Returns the table to index directly by channel number. The count is the highest channel number
// and not the number of elements, so 1 to count are valid. The caller does not own the memory, and
// a user table may change under a pointer already handed out.
const double* TunerGetChTable(int format, int cable, int* count)
{
    // Reduced to 0 or 1 because it is compared with the cable field of the plans; a flag of 2
    // would otherwise match no row.
    cable = cable ? 1 : 0;
    if (count)
        *count = cable ? TV_CABLE_CHANNELS : TV_AIR_CHANNELS;
    // The setting overrides whatever format is asked for. An unfilled user table is still
    // returned, with every channel 0, and there is no fall back to a built-in plan.
    if (format == TV_FORMAT_USER || tvSettings.userTable)
        return cable ? g_userCable : g_userAir;
    const ChTables& t = Tables();
    for (size_t i = 0; i < std::size(kPlans); i++) {
        if (kPlans[i].cable != cable)
            continue;
        for (int f : kPlans[i].formats) {
            // Format 47 on air, for example, finds {32, 45, 47, 49} and gets kAir32, while on
            // cable it goes on to kCable47. Testing for 0 keeps a request for format 0 from
            // matching the unused entries.
            if (f != 0 && f == format)
                return t.plan[i].mhz;
        }
    }
    // Reached by formats without a plan for this source, such as 1, 36, 37 and 41, and by unknown
    // codes, so the result is never null.
    return cable ? t.cableNtsc.mhz : t.airNtsc.mhz;
}

// Gives write access to the same arrays that TunerGetChTable returns, so changes show at once to
// holders of that pointer.
double* TunerUserTable(int cable)
{
    return cable ? g_userCable : g_userAir;
}

// Sets each user channel to 0, that is, not existing. The arrays stay in place, so pointers to
// them remain usable.
void TunerUserTableClear()
{
    memset(g_userAir, 0, sizeof(g_userAir));
    memset(g_userCable, 0, sizeof(g_userCable));
}
