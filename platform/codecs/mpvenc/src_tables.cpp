/*
 * Turns the shared rows of code, length and value into arrays indexed by what is to be written, so
 * a lookup is a plain index. The fill functions place rows, the build function zeroes the whole
 * structure and runs them per table, and the getter hands out one constant copy.
 */
#include "vlctables.h"

#include <string.h>

namespace
{

// Rows whose value indexes the lookup; values outside it (the address increment's escape and stuffing) are
// left to the caller.
void FillByValue(const mpv::VlcRow* rows, size_t count, MpvVlc* out, int size)
{
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].value >= 0 && rows[i].value < size)
            out[rows[i].value] = MpvVlc{rows[i].code, rows[i].length};
    }
}

void FillCoefficients(const mpv::DctVlcRow* rows, size_t count, MpvCoefCodes* out, MpvVlc* eob, MpvVlc* escape)
{
    for (size_t i = 0; i < count; ++i) {
        const mpv::DctVlcRow& r = rows[i];
        MpvVlc v = {r.code, r.length};
        // The two marker runs, 64 and 65, are tested first because they lie outside the 32 rows of
        // the array. Pairs with no row keep length 0, which tells the writer to use the escape.
        if (r.run == mpv::kDctEndOfBlock)
            *eob = v;
        else if (r.run == mpv::kDctEscape)
            *escape = v;
        else if (r.run < 32 && r.level >= 1 && r.level <= 40)
            out->code[r.run][r.level] = v;
    }
}

MpvTables BuildTables()
{
    MpvTables t;
    memset(&t, 0, sizeof(t));
    FillByValue(mpv::kMbAddressIncrement, mpv::kMbAddressIncrementCount, t.addressIncrement, 34);
    // The escape's value, 34, is one past the last index of addressIncrement, so the fill above
    // drops it.
    for (size_t i = 0; i < mpv::kMbAddressIncrementCount; ++i) {
        if (mpv::kMbAddressIncrement[i].value == mpv::kMbaEscape)
            t.addressEscape = MpvVlc{mpv::kMbAddressIncrement[i].code, mpv::kMbAddressIncrement[i].length};
    }
    FillByValue(mpv::kMbTypeI, mpv::kMbTypeICount, t.mbTypeI, 32);
    FillByValue(mpv::kMbTypeP, mpv::kMbTypePCount, t.mbTypeP, 32);
    FillByValue(mpv::kMbTypeB, mpv::kMbTypeBCount, t.mbTypeB, 32);
    FillByValue(mpv::kMotionCode, mpv::kMotionCodeCount, t.motionCode, 17);
    FillByValue(mpv::kCodedBlockPattern, mpv::kCodedBlockPatternCount, t.cbp, 64);
    FillByValue(mpv::kDcSizeLuma, mpv::kDcSizeLumaCount, t.dcSizeLuma, 12);
    FillByValue(mpv::kDcSizeChroma, mpv::kDcSizeChromaCount, t.dcSizeChroma, 12);
    // Both coefficient tables share one escape code, so table one's copy goes to a local.
    MpvVlc escapeOne = {0, 0};
    FillCoefficients(mpv::kDctTableZero, mpv::kDctTableZeroCount, &t.coefZero, &t.eobZero, &t.escape);
    FillCoefficients(mpv::kDctTableOne, mpv::kDctTableOneCount, &t.coefOne, &t.eobOne, &escapeOne);
    return t;
}

} // namespace

const MpvTables& MpvGetTables()
{
    // Built on first use; a function-local static is initialised once even with several encoder threads.
    static const MpvTables tables = BuildTables();
    return tables;
}
