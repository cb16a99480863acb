// Writers of the program-stream headers the multiplexer emits: MPEG-2 (ISO/IEC 13818-1) pack, system, PES
// and padding headers, and their MPEG-1 (ISO/IEC 11172-1) counterparts. Each writes at the given address,
// zero-fills its own bytes first and returns the number of bytes written. Time stamps are 90 kHz ticks; only
// their low 33 bits are carried.
#pragma once

#include <windows.h>
#include <stdint.h>

struct SYSHEADERENTRY {
    BYTE streamId;
    BYTE bufferScale; // P-STD_buffer_bound_scale: 0 = units of 128 bytes, 1 = 1024 bytes
    WORD bufferSize;  // P-STD_buffer_size_bound, 13 bits
};

struct SYSHEADER {
    DWORD rateBound; // 22 bits, units of 50 bytes/s
    BYTE audioBound; // 6 bits
    BYTE fixedFlag;
    BYTE cspsFlag;
    BYTE audioLock;
    BYTE videoLock;
    BYTE videoBound;            // 5 bits
    BYTE packetRateRestriction; // MPEG-2 only
    int entryCount;             // MPEG-2: 1 or 2; MPEG-1 writes the first entry only
    SYSHEADERENTRY entries[2];
};

struct PESHEADER {
    BYTE streamId;
    WORD packetLength;     // PES_packet_length
    BYTE fieldBits;        // the six bits after '10': scrambling, priority, alignment, copyright, original
    BYTE flags;            // bit 7 PTS, bit 6 DTS, bit 0 extension (with the P-STD buffer field)
    BYTE headerDataLength; // PES_header_data_length, written as given
    int64_t pts;
    int64_t dts;
    BYTE stdScale; // P-STD buffer field of the extension
    WORD stdSize;
    int stuffing; // 0xFF bytes after the optional fields
};

struct PACKETHEADER1 {
    BYTE streamId;
    WORD packetLength;
    BYTE stdFlag; // the STD_buffer field is present
    BYTE stdScale;
    WORD stdSize;
    BYTE ptsFlag;
    BYTE dtsFlag; // only with ptsFlag
    int64_t pts;
    int64_t dts;
    BYTE fixedSize; // stuffing makes every header 18 bytes
};

// 14 bytes; the SCR extension is always 0; reservedOnes sets the five reserved bits.
int WritePackHeader2(BYTE* buf, int64_t scr, DWORD muxRate, int reservedOnes);
// 12 bytes of fields plus 3 per entry (15 or 18).
int WriteSystemHeader2(BYTE* buf, const SYSHEADER* sh);
int WritePesHeader2(BYTE* buf, const PESHEADER* pes);
// n bytes (at least 6, else nothing and 0): 00 00 01 BE, length n - 6, then 0xFF.
int WritePadding2(BYTE* buf, int n);

// 12 bytes.
int WritePackHeader1(BYTE* buf, int64_t scr, DWORD muxRate);
// 15 bytes, one entry.
int WriteSystemHeader1(BYTE* buf, const SYSHEADER* sh);
int WritePacketHeader1(BYTE* buf, const PACKETHEADER1* pk);
// n bytes (at least 8, else nothing and 0): 00 00 01 BE, length n - 6, 0x0F, then 0xFF.
int WritePadding1(BYTE* buf, int n);

// The 33 bits of a 5-byte PTS or DTS field as the writers above put it (prefix and markers ignored).
int64_t ReadTimeStamp(const BYTE* p);
