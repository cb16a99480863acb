#include "core/tvtunerules.h"

#include <math.h>
#include <stddef.h>

namespace
{

// --- Identification ---

// Which status bytes a reading may hold: bits 0-7 for the lock-reduced AFC values 0..7, ST_NONE for a tuner
// that did not answer (255); ST_ANY takes every byte.
enum : uint16_t {
    ST_NONE = 1u << 8,
    ST_ANY = 0xFFFFu,
};
constexpr uint16_t S(int a)
{
    return (uint16_t)(1u << a);
}
constexpr uint16_t S(int a, int b)
{
    return (uint16_t)(S(a) | S(b));
}
constexpr uint16_t S(int a, int b, int c)
{
    return (uint16_t)(S(a) | S(b) | S(c));
}

struct TUNER_ID_ROW {
    uint16_t m2, m1, s0, p1, p2; // readings at d - 2, d - 1, d, d + 1, d + 2
    const char* label;
    int identified;
};

// The modules' AFC windows differ in width and in where they call a carrier centred, so the five readings
// around the table divider tell them apart. The first row that holds decides; rows with one label are the
// alternatives of one pattern.
const TUNER_ID_ROW kIdRows[] = {
    {ST_ANY, S(0), S(0), S(0), S(0), "NC 0", 0},
    {ST_ANY, S(4), S(4), S(4), S(4), "NC 4", 0},
    {ST_ANY, S(2, 3, 4), S(1, 2), S(4), ST_ANY, "Philips LL+BG", 1},
    {S(3), S(3), S(1), ST_ANY, ST_ANY, "Philips LL-BG", 1},
    {S(3), S(2), S(1), ST_ANY, ST_ANY, "Philips LL-BG", 1},
    {S(3), S(1), S(1), ST_ANY, ST_ANY, "Philips LL-BG", 1},
    {S(4), S(2), S(1), ST_ANY, ST_ANY, "Philips LL-BG", 1},
    {S(4), S(3), S(2), ST_ANY, ST_ANY, "Philips LL-BG", 1},
    {ST_ANY, S(2, 3, 4), S(2), S(0, 1, 2), ST_ANY, "Philips or Temic", 1},
    {ST_ANY, S(2, 3, 4), ST_ANY, S(2), ST_ANY, "Philips or Temic", 1},
    {ST_ANY, S(2, 3, 4), S(1), S(0), ST_ANY, "Philips", 1},
    {S(4), S(4), S(2, 3), S(1), S(1), "Philips or TemicMK2", 1},
    {ST_ANY, S(3), S(2, 3), S(1), S(0), "Philips MK2", 1},
    {ST_ANY, S(4), S(2, 3), S(1), S(0), "LG TV", 1},
    {S(2), S(2), S(1), S(1), S(0), "LG TAPC", 1},
    {ST_ANY, ST_ANY, (uint16_t)(S(0, 1) | S(2, 3)), S(0), S(0), "LG TV+FM", 1},
    {ST_ANY, ST_NONE, S(2, 3), S(0, 1), S(0), "ALPS TV+FM", 1},
};

bool Holds(int value, uint16_t allowed)
{
    if (allowed == ST_ANY)
        return true;
    if (value == 255)
        return (allowed & ST_NONE) != 0;
    return value >= 0 && value <= 7 && (allowed & S(value)) != 0;
}

// --- Divider moves by the AFC bits ---

enum AfcMove : uint8_t {
    AFC_DOWN2,        // carrier far below: two dividers down
    AFC_DOWN1,        // carrier below
    AFC_UP1,          // carrier above
    AFC_FOUND,        // centred
    AFC_FOUND_AFTER3, // centred when the reading before said "above", else one down
    AFC_FOUND_AFTER1, // centred when the reading before said "below", else one up
    AFC_JUMP,         // no carrier near: try the next offset from the table divider
    AFC_STAY,         // a code the module does not send: read again
    AFC_END,          // no carrier near: the search goes on at the next frequency
};

// AFC bits 0..7 read from the usual modules and from brand 32, whose modules code one higher and call two
// codes centred; the search of FreeScan gives up on a frequency where the automatic fine tuning jumps.
const AfcMove kAfcMoves[2][8] = {
    {AFC_DOWN2, AFC_FOUND_AFTER3, AFC_FOUND, AFC_FOUND_AFTER1, AFC_JUMP, AFC_STAY, AFC_STAY, AFC_STAY},
    {AFC_DOWN2, AFC_DOWN1, AFC_FOUND, AFC_FOUND, AFC_UP1, AFC_JUMP, AFC_STAY, AFC_STAY},
};
const AfcMove kScanMoves[8] = {AFC_DOWN2, AFC_FOUND_AFTER3, AFC_FOUND, AFC_FOUND_AFTER1,
                               AFC_END,   AFC_END,          AFC_END,   AFC_END};

// Applies a move; 1 when it says found.
int ApplyMove(AfcMove move, int r, int d, int step, int* divider)
{
    switch (move) {
    case AFC_DOWN2:
        *divider -= 2;
        return 0;
    case AFC_DOWN1:
        *divider -= 1;
        return 0;
    case AFC_UP1:
        *divider += 1;
        return 0;
    case AFC_FOUND:
        return 1;
    case AFC_FOUND_AFTER3:
        if (r == 3)
            return 1;
        *divider -= 1;
        return 0;
    case AFC_FOUND_AFTER1:
        if (r == 1)
            return 1;
        *divider += 1;
        return 0;
    case AFC_JUMP:
        *divider = d + TunerAfcOffset(step);
        return 0;
    case AFC_STAY:
    case AFC_END:
        return 0;
    }
    return 0;
}

} // namespace

const char* TunerIdClassify(int m2, int m1, int s0, int p1, int p2, int* identified)
{
    for (const TUNER_ID_ROW& row : kIdRows) {
        if (Holds(m2, row.m2) && Holds(m1, row.m1) && Holds(s0, row.s0) && Holds(p1, row.p1) &&
            Holds(p2, row.p2)) {
            *identified = row.identified;
            return row.label;
        }
    }
    *identified = 0;
    return "";
}

int TunerAfcOffset(int step)
{
    if (step < 0)
        step = 0;
    if (step >= TUNER_AFC_STEPS)
        step = TUNER_AFC_STEPS - 1;
    const int size = 4 * (step / 2 + 1);
    return step % 2 == 0 ? -size : size;
}

int TunerAfcStep(int brand32, int a, int r, int d, int step, int* divider)
{
    return ApplyMove(kAfcMoves[brand32 ? 1 : 0][a & 7], r, d, step, divider);
}

TunerScanMove TunerScanStep(int a, int r, int* divider)
{
    const AfcMove move = kScanMoves[a & 7];
    if (move == AFC_END)
        return TUNER_SCAN_END;
    return ApplyMove(move, r, 0, 0, divider) ? TUNER_SCAN_FOUND : TUNER_SCAN_MOVED;
}

int TunerScanFalseCarrier(const int kept[5], int sum)
{
    // kept: c + 2, c + 1, c, c - 1, c - 2
    const bool emptyAround = kept[1] == 4 && kept[3] == 4;
    const bool allBelow = kept[1] == 0 && kept[2] == 0 && kept[3] == 0;
    bool allOne = true;
    for (int i = 0; i < 5; i++)
        allOne = allOne && kept[i] == 1;
    return (emptyAround || allBelow || allOne) && (sum < 8 || sum > 56);
}

double TunerScanStoredMHz(double freqMHz, int offsetSteps)
{
    // Each sum is rounded to a double before the next step: the x87 unit would keep extra bits and could
    // round a quarter differently.
    volatile double carrier = freqMHz + offsetSteps / 16.0;
    volatile double quarters = (carrier + 0.24) * 4.0;
    return floor(quarters) / 4.0;
}

int MicroTunePlanFor(int channel, double freqMHz, int format, MICRO_TUNE_PLAN* plan)
{
    if (!(freqMHz > 0.0 && freqMHz < 2000.0))
        return 0;
    MICRO_TUNE_PLAN p = {};
    if (channel == 0) {
        p.if1MHz = 1085.0;
        p.if2MHz = 10.7;
        p.widthMHz = 0.2;
    } else {
        p.if1MHz = 1090.0;
        const bool line525 =
            format == 1 || format == 2 || format == 3 || format == 4 || format == 5 || format == 36;
        p.if2MHz = line525 ? 45.75 : 38.9;
        p.widthMHz = line525 ? 6.0 : 7.0;
    }
    const double step = 5.25;
    // Every intermediate result is stored as a double before it is truncated or compared (x87 precision).
    volatile double t = (freqMHz + p.if1MHz) / step + 0.5;
    int m = (int)t;
    // The first oscillator's second harmonic mixed with the second oscillator must not land in the channel:
    // move the first oscillator by one step, then by two the other way.
    for (int i = 1; i <= 2; i++) {
        volatile double lo1 = m * step;
        volatile double lo2 = lo1 - p.if2MHz - freqMHz;
        volatile double spur = lo1 - 2.0 * lo2;
        if (!(fabs(spur) < p.if2MHz + p.widthMHz / 2.0))
            break;
        volatile double wanted = freqMHz + p.if1MHz;
        m += wanted <= lo1 ? -i : i;
    }
    volatile double lo1 = m * step;
    p.m = m;
    p.bandSelect = lo1 < 1291.5 ? 4 : lo1 < 1449.0 ? 3 : lo1 < 1617.0 ? 2 : lo1 < 1790.0 ? 1 : 0;
    volatile double q = (lo1 - p.if2MHz - freqMHz) / step;
    p.n = (int)q;
    volatile double fraction = (q - p.n) * 3780.0;
    p.num = (int)floor(fraction + 0.5);
    p.reg0 = (uint8_t)(m / 8 - 1);
    p.reg1 = (uint8_t)(p.bandSelect * 16 + m % 8);
    p.reg5 = (uint8_t)(p.n * 32 + p.n / 8 - 1);
    p.reg6 = freqMHz >= 400.0 ? 0xF4 : 0xE4;
    p.reg11 = (uint8_t)(p.num % 256);
    p.reg12 = (uint8_t)(p.num / 256 + 128);
    *plan = p;
    return 1;
}
