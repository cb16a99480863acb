#include "allocate.h"

#include <algorithm>

namespace mpaudio {
namespace detail {

namespace {

constexpr int kMaxUnits = 2 * kSubbands;

float SnrDb(const AllocUnit& unit, int a) { return a == 0 ? 0.0f : kQuantClass[unit.row->classOf[a]].snrDb; }

// The least allocation from `floor` up whose signal-to-noise ratio reaches need (the largest when none does).
int AllocFor(const AllocUnit& unit, float need, int floor)
{
    int lo = floor, hi = unit.maxAlloc;
    if (SnrDb(unit, hi) < need)
        return hi;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (SnrDb(unit, mid) >= need)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// One pass of the allocation: every unit takes the least allocation, not below floor, whose ratio against
// its reference (mask or level) reaches target. Returns the bits.
struct Pass {
    const AllocUnit* units;
    int count;
    int blocks;
    bool byLevel;     // reference: the signal level instead of the mask
    const int* floor; // null: 0

    int Bits(float target, int* out) const
    {
        int bits = 0;
        for (int u = 0; u < count; u++) {
            const float ref = byLevel ? units[u].levelDb : units[u].smrDb;
            out[u] = AllocFor(units[u], ref + target, floor ? floor[u] : 0);
            bits += UnitBits(units[u], out[u], blocks);
        }
        return bits;
    }

    // The highest target (to a quarter of a decibel) whose allocation fits; alloc receives it.
    int Fit(float lo, float hi, int available, int* alloc) const
    {
        int trial[kMaxUnits];
        const int top = Bits(hi, trial);
        if (top <= available) {
            std::copy(trial, trial + count, alloc);
            return top;
        }
        int used = Bits(lo, alloc);
        while (hi - lo > 0.25f) {
            const float mid = 0.5f * (lo + hi);
            const int bits = Bits(mid, trial);
            if (bits <= available) {
                lo = mid;
                used = bits;
                std::copy(trial, trial + count, alloc);
            } else {
                hi = mid;
            }
        }
        return used;
    }
};

} // namespace

int UnitBits(const AllocUnit& unit, int a, int blocks)
{
    if (a == 0)
        return 0;
    const QuantClass& q = kQuantClass[unit.row->classOf[a]];
    return (q.grouped ? blocks / 3 : blocks) * q.codeBits + unit.scfBits;
}

int AllocateBits(const AllocUnit* units, int count, int blocks, int availableBits, int* alloc, float* minMnrDb)
{
    // Under the mask first; then, from that allocation up, the noise is levelled against the signal.
    const Pass masked = {units, count, blocks, false, nullptr};
    int used = masked.Fit(-200.0f, kEnoughMnrDb, availableBits, alloc);
    int base[kMaxUnits];
    int trial[kMaxUnits];
    const bool enough = masked.Bits(kEnoughMnrDb, trial) <= availableBits;
    if (enough) {
        std::copy(alloc, alloc + count, base);
        const Pass levelled = {units, count, blocks, true, base};
        used = levelled.Fit(-200.0f, -kNoiseFloorDb, availableBits, alloc);
    }

    // What is left goes, one step at a time, to the unit with the lowest ratio whose next step still fits,
    // while a unit's noise is still above the mask margin (or, with that reached, above the noise floor).
    for (;;) {
        int best = -1;
        float bestRatio = 0.0f;
        for (int u = 0; u < count; u++) {
            const float ratio = SnrDb(units[u], alloc[u]) - (enough ? units[u].levelDb : units[u].smrDb);
            if (alloc[u] >= units[u].maxAlloc || ratio >= (enough ? -kNoiseFloorDb : kEnoughMnrDb))
                continue;
            const int extra = UnitBits(units[u], alloc[u] + 1, blocks) - UnitBits(units[u], alloc[u], blocks);
            if (used + extra > availableBits)
                continue;
            if (best < 0 || ratio < bestRatio) {
                best = u;
                bestRatio = ratio;
            }
        }
        if (best < 0)
            break;
        used += UnitBits(units[best], alloc[best] + 1, blocks) - UnitBits(units[best], alloc[best], blocks);
        alloc[best]++;
    }

    float lowest = 1e9f;
    for (int u = 0; u < count; u++)
        lowest = std::min(lowest, SnrDb(units[u], alloc[u]) - units[u].smrDb);
    *minMnrDb = lowest;
    return used;
}

} // namespace detail
} // namespace mpaudio
