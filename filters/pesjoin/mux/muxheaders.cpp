/*
 * Builds the pack, system and packet headers and the padding of MPEG program streams, the function
 * names ending in 2 for the MPEG-2 layout and in 1 for the MPEG-1 layout, and reads a packed time
 * stamp back. A header writer zeroes its span of the caller's buffer, appends the fields in stream
 * order through a BitWriter and returns the bytes written, so a caller can advance by the result.
 * No state is kept between calls and no buffer length is passed, so the caller must provide the
 * room.
 */
#include "pesjoin/muxheaders.h"

#include "filtercommon/bitwriter.h"

#include <string.h>

// A 33-bit SCR or time stamp as both system layers carry it: bits 32..30, 29..15 and 14..0, each followed
// by a marker bit.
static void PutScr(BitWriter& w, int64_t scr)
{
    // Unsigned, so the shifts bring in zeros; the masks then keep 33 bits and larger or negative
    // values wrap. 90000 splits into 0, 2 and 24464.
    uint64_t t = (uint64_t)scr;
    w.PutBits8((unsigned)(t >> 30) & 7, 3);
    w.PutBits8(1, 1);
    w.PutBits32((DWORD)(t >> 15) & 0x7FFF, 15);
    w.PutBits8(1, 1);
    w.PutBits32((DWORD)t & 0x7FFF, 15);
    w.PutBits8(1, 1);
}

// A PES or packet time stamp: its 4-bit prefix, then the 33 bits as the SCR has them.
static void PutTimeStamp(BitWriter& w, unsigned prefix, int64_t ts)
{
    // 4 prefix bits and the 36 bits of PutScr make 5 whole bytes, which is what the size sums of
    // the callers count per time stamp.
    w.PutBits8(prefix, 4);
    PutScr(w, ts);
}

// The system header fields both layers share, from the marker before rate_bound to video_bound.
static void PutSystemFields(BitWriter& w, const SYSHEADER* sh)
{
    // The fields add up to 40 bits, so the callers stay byte aligned after them.
    w.PutBits8(1, 1);
    w.PutBits32(sh->rateBound, 22);
    w.PutBits8(1, 1);
    w.PutBits8(sh->audioBound, 6);
    w.PutBits8(sh->fixedFlag, 1);
    w.PutBits8(sh->cspsFlag, 1);
    w.PutBits8(sh->audioLock, 1);
    w.PutBits8(sh->videoLock, 1);
    w.PutBits8(1, 1);
    w.PutBits8(sh->videoBound, 5);
}

// One buffer entry of a system header, 3 bytes. The scale bit selects units of 128 bytes (0) or
// 1024 bytes (1) for the 13-bit size.
static void PutEntry(BitWriter& w, const SYSHEADERENTRY& e)
{
    w.PutBits8(e.streamId, 8);
    w.PutBits8(3, 2);
    w.PutBits8(e.bufferScale, 1);
    w.PutBits32(e.bufferSize, 13);
}

// The fields add up to 112 bits, the 14 bytes cleared first. reservedOnes only chooses whether the
// five reserved bits before the stuffing length are ones or zeros.
int WritePackHeader2(BYTE* buf, int64_t scr, DWORD muxRate, int reservedOnes)
{
    memset(buf, 0, 14);
    BitWriter w(buf);
    w.PutBits32(0x1BA, 32);
    w.PutBits8(1, 2);
    PutScr(w, scr);
    w.PutBits32(0, 9); // SCR extension
    w.PutBits8(1, 1);
    w.PutBits32(muxRate, 22);
    w.PutBits8(3, 2);
    w.PutBits8(reservedOnes ? 0x1F : 0, 5);
    w.PutBits8(0, 3); // pack_stuffing_length
    return w.Bytes();
}

int WriteSystemHeader2(BYTE* buf, const SYSHEADER* sh)
{
    // The count is clamped to 1 or 2, so the header is 15 or 18 bytes; an entryCount of 5 writes
    // two entries and a length field of 12.
    int entries = sh->entryCount < 1 ? 1 : (sh->entryCount > 2 ? 2 : sh->entryCount);
    int size = 12 + 3 * entries;
    memset(buf, 0, size);
    BitWriter w(buf);
    w.PutBits32(0x1BB, 32);
    // The length field leaves out the start code and itself, 6 bytes together.
    w.PutBits32(size - 6, 16);
    PutSystemFields(w, sh);
    w.PutBits8(sh->packetRateRestriction, 1);
    w.PutBits8(0x7F, 7);
    for (int i = 0; i < entries; i++)
        PutEntry(w, sh->entries[i]);
    return w.Bytes();
}

int WritePesHeader2(BYTE* buf, const PESHEADER* pes)
{
    // Only the PTS, DTS and extension flags have fields behind them here; a DTS never stands without a PTS.
    BYTE flags = pes->flags & 0x81;
    if ((pes->flags & 0xC0) == 0xC0)
        flags |= 0x40;
    int stuffing = pes->stuffing > 0 ? pes->stuffing : 0;
    // Must match the fields written below: flags 0xC1 give 9 + 5 + 5 + 3 = 22 bytes, while 0x40
    // alone was reduced to 0 and gives 9.
    int size = 9 + ((flags & 0x80) ? 5 : 0) + ((flags & 0x40) ? 5 : 0) + ((flags & 0x01) ? 3 : 0);
    memset(buf, 0, size);
    BitWriter w(buf);
    w.PutBits32(1, 24);
    w.PutBits8(pes->streamId, 8);
    w.PutBits32(pes->packetLength, 16);
    w.PutBits8(2, 2);
    w.PutBits8(pes->fieldBits, 6);
    w.PutBits8(flags, 8);
    // Written as given, so the caller has to count the optional fields and the stuffing: a PTS
    // with 2 stuffing bytes needs 7 here, and 16 is returned.
    w.PutBits8(pes->headerDataLength, 8);
    if (flags & 0x80)
        PutTimeStamp(w, (flags & 0x40) ? 3 : 2, pes->pts);
    if (flags & 0x40)
        PutTimeStamp(w, 1, pes->dts);
    if (flags & 0x01) {
        w.PutBits8(0x1E, 8); // only the P-STD buffer flag and the three reserved bits
        w.PutBits8(1, 2);
        w.PutBits8(pes->stdScale, 1);
        w.PutBits32(pes->stdSize, 13);
    }
    // The stuffing lies behind the cleared span and is not part of size, hence the separate fill
    // and sum.
    memset(buf + size, 0xFF, stuffing);
    return size + stuffing;
}

// The start code of a padding packet of n bytes and its length field, which counts what follows it.
static void PutPaddingStart(BYTE* buf, int n)
{
    buf[0] = 0;
    buf[1] = 0;
    buf[2] = 1;
    buf[3] = 0xBE;
    // For n = 2048 the length is 2042, stored high byte first as 07 FA.
    buf[4] = (BYTE)((n - 6) >> 8);
    buf[5] = (BYTE)(n - 6);
}

int WritePadding2(BYTE* buf, int n)
{
    // Less than a start code and length field cannot be a packet; nothing is written, and the
    // caller sees 0. With n = 6 the packet has an empty body.
    if (n < 6)
        return 0;
    PutPaddingStart(buf, n);
    memset(buf + 6, 0xFF, n - 6);
    return n;
}

int WritePackHeader1(BYTE* buf, int64_t scr, DWORD muxRate)
{
    memset(buf, 0, 12);
    BitWriter w(buf);
    w.PutBits32(0x1BA, 32);
    w.PutBits8(2, 4);
    PutScr(w, scr);
    w.PutBits8(1, 1);
    w.PutBits32(muxRate, 22);
    w.PutBits8(1, 1);
    return w.Bytes();
}

// Fixed at 15 bytes with one entry: entryCount is not consulted and entries[0] must be filled in.
// The length of 9 covers 5 bytes of shared fields, one reserved byte and the entry.
int WriteSystemHeader1(BYTE* buf, const SYSHEADER* sh)
{
    memset(buf, 0, 15);
    BitWriter w(buf);
    w.PutBits32(0x1BB, 32);
    w.PutBits32(9, 16);
    PutSystemFields(w, sh);
    w.PutBits8(0xFF, 8);
    PutEntry(w, sh->entries[0]);
    return w.Bytes();
}

// With fixedSize the header is 18 bytes whatever time stamps it carries, since fill bytes take the
// place of absent fields: 6 + 2, then 10 for both stamps, 5 + 5 for a PTS alone or 9 + 1 for none.
// Payload can then start at a constant offset.
int WritePacketHeader1(BYTE* buf, const PACKETHEADER1* pk)
{
    bool pts = pk->ptsFlag != 0;
    // A DTS without a PTS is ignored.
    bool dts = pts && pk->dtsFlag;
    int size = 6;
    if (pk->stdFlag || pk->fixedSize)
        size += 2;
    if (dts)
        size += 10;
    else if (pts)
        size += (pk->fixedSize ? 5 : 0) + 5;
    else
        size += (pk->fixedSize ? 9 : 0) + 1;
    memset(buf, 0, size);
    BitWriter w(buf);
    w.PutBits32(1, 24);
    w.PutBits8(pk->streamId, 8);
    w.PutBits32(pk->packetLength, 16);
    if (pk->stdFlag) {
        w.PutBits8(1, 2);
        w.PutBits8(pk->stdScale, 1);
        w.PutBits32(pk->stdSize, 13);
    } else if (pk->fixedSize) {
        w.PutBits32(0xFFFF, 16);
    }
    if (dts) {
        PutTimeStamp(w, 3, pk->pts);
        PutTimeStamp(w, 1, pk->dts);
    } else if (pts) {
        if (pk->fixedSize)
            for (int i = 0; i < 5; i++)
                w.PutBits8(0xFF, 8);
        PutTimeStamp(w, 2, pk->pts);
    } else {
        if (pk->fixedSize)
            for (int i = 0; i < 9; i++)
                w.PutBits8(0xFF, 8);
        // This byte stands where a time stamp would and says that there is none.
        w.PutBits8(0x0F, 8);
    }
    return w.Bytes();
}

int WritePadding1(BYTE* buf, int n)
{
    // The start code and length, the 0x0F byte and one fill byte make 8 the smallest packet
    // accepted.
    if (n < 8)
        return 0;
    PutPaddingStart(buf, n);
    buf[6] = 0x0F;
    memset(buf + 7, 0xFF, n - 7);
    return n;
}

// Undoes PutTimeStamp over 5 readable bytes, dropping the prefix and marker bits without checking
// them. 21 00 05 BF 21 gives 65536 + 24448 + 16 = 90000.
int64_t ReadTimeStamp(const BYTE* p)
{
    return (int64_t)((p[0] >> 1) & 7) << 30 | (int64_t)p[1] << 22 | (int64_t)(p[2] >> 1) << 15 |
           (int64_t)p[3] << 7 | (p[4] >> 1);
}
