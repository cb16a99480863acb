// The rules the channel routines apply to what the tuner answers, as functions of their inputs: which tuner
// module a pattern of PLL status bytes around a divider reveals, how the automatic fine tuning and the
// FreeScan station search move the divider by the AFC bits, when a carrier found by the search is a false
// one, the frequency stored for a station, and the register values of the micro tuner for a frequency.
#pragma once

#include <stdint.h>

// --- Identification of the PLL tuner module ---

// The label of a module by its status bytes (0..255, 255 = no answer) read at d - 2, d - 1, d, d + 1 and
// d + 2; *identified is 1 when the label names a module that tunes this divider, 0 for the labels of an
// empty channel ("NC 0", "NC 4") and for a pattern no row knows (empty label).
const char* TunerIdClassify(int m2, int m1, int s0, int p1, int p2, int* identified);

// --- Automatic fine tuning after a channel set ---

enum {
    TUNER_AFC_STEPS = 20,      // readings of one search
    TUNER_AFC_NO_ANSWERS = 15, // a tuner that misses this many readings in a row is given up
};
// The divider offset tried at a reading that says "no carrier near": -4, +4, -8, +8, ... -40, +40.
int TunerAfcOffset(int step);
// One reading of the search around the table divider d. a = AFC bits (status & 7) read at *divider, r = the
// bits of the reading before (0 at the first). brand32: the card's TunerBrand is 32, whose modules code the
// AFC bits one higher. 1 when the carrier is found at *divider; otherwise *divider is the next one to try.
int TunerAfcStep(int brand32, int a, int r, int d, int step, int* divider);

// --- The FreeScan station search ---

enum TunerScanMove {
    TUNER_SCAN_FOUND, // the carrier is at the divider read
    TUNER_SCAN_MOVED, // read again at the new divider
    TUNER_SCAN_END,   // no carrier near: go on with the next frequency
};
// One reading at *divider: a = AFC bits, r = the bits of the reading before (7 after a reading that ended
// the readings of a frequency, 4 at the start of a search).
TunerScanMove TunerScanStep(int a, int r, int* divider);
// The check of a carrier found at divider c: the statuses read at c + 2, c + 1, c, c - 1 and c - 2 (in that
// order) and the sum of the statuses that answered from c + 8 down to c - 7. 1 when the pattern is that of
// an empty channel or of a neighbour's sound carrier and the sum is outside the range of a real station.
int TunerScanFalseCarrier(const int kept[5], int sum);
// The frequency stored for a station found offsetSteps dividers (62.5 kHz each) away from the divider of
// freqMHz: rounded up to the next quarter MHz (less than 0.01 MHz above a quarter stays on it).
double TunerScanStoredMHz(double freqMHz, int offsetSteps);

// --- The micro tuner: a dual-conversion module with a first oscillator in 5.25 MHz steps ---

struct MICRO_TUNE_PLAN {
    double if1MHz;   // first intermediate frequency (1085 for FM, 1090 for TV)
    double if2MHz;   // second intermediate frequency (10.7 FM, 45.75 for the 525-line formats, 38.9 others)
    double widthMHz; // channel width kept clear of the mixing products
    int m;           // first oscillator in 5.25 MHz steps, moved off the spurs
    int bandSelect;  // 4 .. 0 by the first oscillator's frequency
    int n;           // whole part of the second oscillator in 5.25 MHz steps
    int num;         // its fraction in 1/3780
    // The registers the plan sets: 0, 1, 5, 6, 11 and 12.
    uint8_t reg0, reg1, reg5, reg6, reg11, reg12;
};
// The plan for tuning channel (0 = FM radio) to freqMHz under TV format code format. 0 (plan untouched)
// for a frequency the module cannot take (not above 0 or not below 2000 MHz).
int MicroTunePlanFor(int channel, double freqMHz, int format, MICRO_TUNE_PLAN* plan);
