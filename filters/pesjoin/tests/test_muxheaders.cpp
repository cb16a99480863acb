/*
 * Tests the byte-level parts of pesjoin: the writers of MPEG-1 and MPEG-2 pack, system, packet and
 * padding headers, the two queues, the audio frame parser and reader, and the sequence header
 * checks. Writer tests fill a structure, write into a local buffer and compare a hex dump with the
 * expected bytes; for stamps, a separate bit reader decodes the fields again, so writer and check
 * share no code. The parser tests go the other way, feeding hand-built headers and streams to the
 * functions under test. No state passes between tests, but inside one the steps often build on
 * each other, because buffers, queues and readers are reused.
 */
#include "muxtestkit.h"
#include "pesjoin/audioframe.h"
#include "pesjoin/muxheaders.h"
#include "pesjoin/muxloops.h"
#include "pesjoin/muxqueues.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

using muxtest::Hex;

// Reads fields back MSB first, to check the writers with a reader of its own.
struct BitReader {
    // Borrowed, with no length beside it, so the caller must not ask for more bits than the buffer
    // holds.
    const BYTE* p;
    // Counts bits from the start of p, not from the current byte, so fields may straddle bytes:
    // bit 10 is byte 1, shifted right by 5.
    int bit = 0;
    uint64_t Get(int n)
    {
        uint64_t v = 0;
        for (int i = 0; i < n; i++, bit++)
            v = v << 1 | ((p[bit / 8] >> (7 - bit % 8)) & 1);
        return v;
    }
};

// The 33 bits of an SCR or a time stamp: three groups, each closed by a marker bit.
static int64_t ReadStampBits(BitReader& r)
{
    // The groups hold bits 32 to 30, 29 to 15 and 14 to 0. With the three markers that makes 36
    // bits, so a four-bit prefix in front rounds a time stamp up to five bytes.
    int64_t t = (int64_t)r.Get(3) << 30;
    EXPECT_EQ(1u, r.Get(1));
    t |= (int64_t)r.Get(15) << 15;
    EXPECT_EQ(1u, r.Get(1));
    t |= (int64_t)r.Get(15);
    EXPECT_EQ(1u, r.Get(1));
    return t;
}

// A PES time stamp has a four-bit prefix that an SCR lacks. It is handed back rather than checked
// here, because the right value depends on which stamps are present.
static int64_t ReadStamp(BitReader& r, unsigned* prefix)
{
    *prefix = (unsigned)r.Get(4);
    return ReadStampBits(r);
}

TEST(PackHeader2, ExactBytesOfBothPackShapes)
{
    BYTE buf[16];
    // The 0xAA fill shows where writing stops: the first dump takes 15 bytes, and its last one
    // must still be AA after a 14-byte header.
    memset(buf, 0xAA, sizeof(buf));
    EXPECT_EQ(14, WritePackHeader2(buf, 0, 6972, 0));
    // The rate sits above two marker bits: 6972 is 0x1B3C, and shifted left by 2 with 3 added it
    // gives 00 6C F3. The last argument decides the final byte, 00 here and F8 below.
    EXPECT_EQ("00 00 01 BA 44 00 04 00 04 01 00 6C F3 00 AA", Hex(buf, 15));
    EXPECT_EQ(14, WritePackHeader2(buf, 0, 25200, 1));
    EXPECT_EQ("00 00 01 BA 44 00 04 00 04 01 01 89 C3 F8", Hex(buf, 14));
}

TEST(PackHeader2, ScrFieldsReadBack)
{
    // The values probe the group borders: 0x7FFF fills the lowest group, 0x8000 is the first bit
    // of the middle one, and 0x1FFFFFFFF sets all 33 bits. 0x200000001 has only bit 33 and bit 0
    // set, so it must read back as 1.
    const int64_t scrs[] = {1, 1200, 0x7FFF, 0x8000, 0x12345678, 0x1FFFFFFFFLL, 0x200000001LL};
    for (int64_t scr : scrs) {
        BYTE buf[14];
        WritePackHeader2(buf, scr, 25200, 1);
        BitReader r{buf};
        EXPECT_EQ(0x1BAu, r.Get(32));
        EXPECT_EQ(1u, r.Get(2));
        // The reads must follow the header's field order, since each one starts where the last
        // ended.
        int64_t t = ReadStampBits(r);
        EXPECT_EQ(0u, r.Get(9)) << "SCR extension";
        EXPECT_EQ(1u, r.Get(1));
        EXPECT_EQ(25200u, r.Get(22));
        EXPECT_EQ(3u, r.Get(2));
        EXPECT_EQ(0x1Fu, r.Get(5));
        EXPECT_EQ(0u, r.Get(3));
        EXPECT_EQ(scr & 0x1FFFFFFFFLL, t) << scr;
    }
}

TEST(SystemHeader2, ExactBytesOfTheTwoShapes)
{
    SYSHEADER sh = {};
    sh.rateBound = 6972;
    sh.audioBound = 1;
    sh.audioLock = sh.videoLock = 1;
    sh.videoBound = 1;
    sh.entryCount = 1;
    sh.entries[0] = {0xE0, 1, 230};
    BYTE buf[20];
    EXPECT_EQ(15, WriteSystemHeader2(buf, &sh));
    // The length field counts what follows it: 6 fixed bytes and 3 per entry, so 9 here and 0C
    // with two entries. The rate lies between two marker bits: 6972 * 2 + 1 is 0x3679, and the top
    // marker makes it 80 36 79.
    EXPECT_EQ("00 00 01 BB 00 09 80 36 79 04 E1 7F E0 E0 E6", Hex(buf, 15));

    sh.rateBound = 25200;
    sh.entryCount = 2;
    // An entry packs two set bits, the scale bit and a 13-bit size: scale 1 with 232 gives E0 E8,
    // scale 0 with 32 gives C0 20.
    sh.entries[0] = {0xB9, 1, 232};
    sh.entries[1] = {0xB8, 0, 32};
    EXPECT_EQ(18, WriteSystemHeader2(buf, &sh));
    EXPECT_EQ("00 00 01 BB 00 0C 80 C4 E1 04 E1 7F B9 E0 E8 B8 C0 20", Hex(buf, 18));

    sh.audioBound = 0;
    WriteSystemHeader2(buf, &sh);
    // audio_bound is the upper six bits of this byte, hence 04 for one stream above. The two low
    // flag bits are clear in this structure, so the whole byte becomes zero.
    EXPECT_EQ(0x00, buf[9]) << "audio_bound 0 for a video-only stream";
}

TEST(PesHeader2, VideoAudioAndStuffedHeaders)
{
    // PESHEADER fields: stream, length, field bits, flags, header data length, PTS, DTS, P-STD scale and
    // size, stuffing.
    struct Case {
        // Filled by position, so the order of the members matters; those left out of a row are
        // zero.
        PESHEADER pes;
        int size;
        const char* bytes;
    } cases[] = {
        // Video with PTS and DTS.
        {{0xE0, 2028, 0x0A, 0xC0, 10, 29800, 19000},
         19,
         "00 00 01 E0 07 EC 8A C0 0A 31 00 01 E8 D1 11 00 01 94 71"},
        // Audio with PTS and the P-STD buffer field of the 2324-byte shape.
        {{0xC0, 2304, 0, 0x81, 8, 20000, 0, 0, 32}, 17, "00 00 01 C0 09 00 80 81 08 21 00 01 9C 41 1E 40 20"},
        // Audio with PTS and the stuffing of the 2048-byte shape.
        {{0xC0, 2028, 0x0A, 0x80, 10, 20000, 0, 0, 0, 5},
         19,
         "00 00 01 C0 07 EC 8A 80 0A 21 00 01 9C 41 FF FF FF FF FF"},
        // No time stamps: stuffing alone.
        {{0xE0, 2304, 0, 0, 13, 0, 0, 0, 0, 13},
         22,
         "00 00 01 E0 09 00 80 00 0D FF FF FF FF FF FF FF FF FF FF FF FF FF"},
    };
    for (const Case& c : cases) {
        BYTE buf[40];
        // The size is 9 fixed bytes plus the header data length, which must cover stamps, P-STD
        // field and stuffing: 10 is one 5-byte PTS and 5 bytes of FF. A stamp's low 15 bits are
        // followed by a marker: 29800 * 2 + 1 is E8 D1.
        EXPECT_EQ(c.size, WritePesHeader2(buf, &c.pes)) << c.bytes;
        EXPECT_EQ(c.bytes, Hex(buf, c.size));
    }
}

TEST(PesHeader2, LargeStampsKeepTheirLowThirtyThreeBits)
{
    BYTE buf[20];
    PESHEADER v = {};
    v.streamId = 0xE0;
    v.flags = 0xC0;
    v.headerDataLength = 10;
    v.pts = 0x1ABCDEF01LL;
    // Bit 33 is set here, one above what a stamp can hold, so 0x3ABCDEF02 must come back as
    // 0x1ABCDEF02 without disturbing the prefix next to it.
    v.dts = 0x3ABCDEF02LL;
    WritePesHeader2(buf, &v);
    // The stamps start after the 9 fixed bytes. Both are read with the same reader, so the DTS is
    // found right behind the five PTS bytes.
    BitReader r{buf + 9};
    unsigned prefix;
    EXPECT_EQ(0x1ABCDEF01LL, ReadStamp(r, &prefix));
    // Prefix 3 marks a PTS that a DTS follows, and the DTS itself carries 1. A lone PTS has 2,
    // seen as the byte 21 in the test above.
    EXPECT_EQ(3u, prefix);
    EXPECT_EQ(0x1ABCDEF02LL, ReadStamp(r, &prefix));
    EXPECT_EQ(1u, prefix);
}

TEST(Padding, BothLayersAndTheirMinimumSizes)
{
    BYTE buf[12];
    memset(buf, 0xAA, sizeof(buf));
    // Six bytes are the start code and the length field, so 5 cannot be filled and 0 is returned.
    // The length counts only the bytes after itself: 3 for a total of 9.
    EXPECT_EQ(0, WritePadding2(buf, 5));
    EXPECT_EQ(0xAA, buf[0]) << "nothing written below six bytes";
    EXPECT_EQ(6, WritePadding2(buf, 6));
    EXPECT_EQ("00 00 01 BE 00 00 AA", Hex(buf, 7));
    EXPECT_EQ(9, WritePadding2(buf, 9));
    EXPECT_EQ("00 00 01 BE 00 03 FF FF FF AA", Hex(buf, 10));

    // Filled afresh because the writes above left 00 in buf[0], which would make the check for an
    // untouched buffer fail.
    memset(buf, 0xAA, sizeof(buf));
    EXPECT_EQ(0, WritePadding1(buf, 7));
    EXPECT_EQ(0xAA, buf[0]);
    EXPECT_EQ(8, WritePadding1(buf, 8));
    // The MPEG-1 form has a 0F byte ahead of its FF filling, and the smallest size accepted here
    // is 8, not 6.
    EXPECT_EQ("00 00 01 BE 00 02 0F FF AA", Hex(buf, 9));
}

TEST(Mpeg1Headers, PackSystemAndPacketHeaders)
{
    BYTE buf[24];
    EXPECT_EQ(12, WritePackHeader1(buf, 1200, 3528));
    // The SCR follows the prefix 2 with no extension: 1200 * 2 + 1 is 09 61. The rate has a marker
    // on both sides, so 3528 becomes 80 1B 91 and the header is 12 bytes, not 14.
    EXPECT_EQ("00 00 01 BA 21 00 01 09 61 80 1B 91", Hex(buf, 12));

    SYSHEADER sh = {};
    sh.rateBound = 3528;
    sh.cspsFlag = 1;
    sh.audioLock = sh.videoLock = 1;
    sh.videoBound = 1;
    sh.entryCount = 1;
    sh.entries[0] = {0xE0, 1, 46};
    EXPECT_EQ(15, WriteSystemHeader1(buf, &sh));
    // Byte 9 is 01 because the CSPS flag is its lowest bit; with one audio stream it becomes 05
    // below. The reserved byte is FF here but 7F in the MPEG-2 header.
    EXPECT_EQ("00 00 01 BB 00 09 80 1B 91 01 E1 FF E0 E0 2E", Hex(buf, 15));
    sh.audioBound = 1;
    sh.videoBound = 0;
    sh.entries[0] = {0xC0, 0, 32};
    WriteSystemHeader1(buf, &sh);
    EXPECT_EQ("00 00 01 BB 00 09 80 1B 91 05 E0 FF C0 C0 20", Hex(buf, 15));

    struct Case {
        // The last member, when 1, brings the header to 18 bytes by putting FF bytes before the
        // stamps: a lone PTS gets 7 of them, no stamps get 11 and a closing 0F. When it is 0 the
        // header ends after its fields, so its size varies.
        PACKETHEADER1 pk;
        int size;
        const char* bytes;
    } cases[] = {
        {{0xE0, 2306, 1, 1, 46, 1, 1, 29800, 19000, 1},
         18,
         "00 00 01 E0 09 02 60 2E 31 00 01 E8 D1 11 00 01 94 71"},
        {{0xE0, 2306, 0, 0, 0, 0, 0, 0, 0, 1}, 18, "00 00 01 E0 09 02 FF FF FF FF FF FF FF FF FF FF FF 0F"},
        {{0xE0, 16, 0, 0, 0, 1, 0, 20000, 0, 1}, 18, "00 00 01 E0 00 10 FF FF FF FF FF FF FF 21 00 01 9C 41"},
        {{0xC0, 2286, 1, 0, 32, 1, 0, 20000, 0, 0}, 13, "00 00 01 C0 08 EE 40 20 21 00 01 9C 41"},
        {{0xC0, 10, 0, 0, 0, 0, 0, 0, 0, 0}, 7, "00 00 01 C0 00 0A 0F"},
    };
    for (const Case& c : cases) {
        memset(buf, 0xAA, sizeof(buf));
        EXPECT_EQ(c.size, WritePacketHeader1(buf, &c.pk));
        EXPECT_EQ(c.bytes, Hex(buf, c.size));
        // The byte just behind the header must keep its fill, which is why the buffer is reset for
        // each case.
        EXPECT_EQ(0xAA, buf[c.size]);
    }
}

TEST(PackQueue, FifoOverAFixedPool)
{
    // Init and Push return 0 for success and 1 for refusal. The queue hands back the very pointers
    // it was given, so the descriptors must outlive their stay in it.
    PACKQUEUE q;
    ASSERT_EQ(0, q.Init(3));
    PACKDESC d[4] = {};
    EXPECT_EQ(nullptr, q.Peek());
    EXPECT_EQ(nullptr, q.Pop());
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(0, q.Push(&d[i]));
    EXPECT_EQ(1, q.Push(&d[3])) << "no node is left";
    EXPECT_EQ(3, q.Count());
    EXPECT_EQ(&d[0], q.Peek());
    EXPECT_EQ(&d[0], q.Pop());
    EXPECT_EQ(0, q.Push(&d[3])) << "a freed node is used again";
    // The order must stay that of the pushes even though d[3] went in after a node was freed.
    EXPECT_EQ(&d[1], q.Pop());
    EXPECT_EQ(&d[2], q.Pop());
    EXPECT_EQ(&d[3], q.Pop());
    EXPECT_EQ(0, q.Count());
    q.Destroy();
    EXPECT_EQ(0, q.Capacity());
    EXPECT_EQ(1, q.Init(0));
}

TEST(GopRing, TwentyEntriesWrapping)
{
    GOPRING r;
    // The values differ from round to round, so an entry left over from an earlier round would
    // show up as a wrong number.
    for (DWORD round = 0; round < 3; round++) {
        for (DWORD i = 0; i < 20; i++)
            EXPECT_EQ(0, r.Push(round * 100 + i));
        EXPECT_TRUE(r.Full());
        // The refused 999 must not overwrite anything: the pops below still expect the original
        // twenty values in order.
        EXPECT_EQ(1, r.Push(999));
        for (DWORD i = 0; i < 13; i++)
            EXPECT_EQ(round * 100 + i, r.Pop());
        for (DWORD i = 13; i < 20; i++)
            EXPECT_EQ(round * 100 + i, r.Pop());
        EXPECT_EQ(0, r.count);
        // An empty ring returns 0, which is also a value pushed in the first round, so only count
        // tells the two apart.
        EXPECT_EQ(0u, r.Pop());
        r.Push(5);
        r.Pop(); // moves the indices on, so that the next round wraps elsewhere
    }
}

TEST(AudioHeaderParse, LayersRatesAndRefusals)
{
    struct Case {
        BYTE h[4];
        // 0 means accepted and 1 refused. The refused rows leave the other members zero, and those
        // are compared only after a success.
        int result;
        int row;
        DWORD bitrate;
        DWORD rate;
        int samples;
    } cases[] = {
        {{0xFF, 0xFD, 0x80, 0x00}, 0, 1, 128000, 44100, 1152}, // Layer II
        {{0xFF, 0xFC, 0xA4, 0x00}, 0, 1, 192000, 48000, 1152}, // with CRC
        {{0xFF, 0xFB, 0x98, 0x00}, 0, 2, 128000, 32000, 1152}, // Layer III
        {{0xFF, 0xFF, 0xE0, 0x00}, 0, 0, 448000, 44100, 384},  // Layer I
        {{0xFF, 0xFD, 0xF4, 0x00}, 1},                         // forbidden bit rate
        {{0xFF, 0xFD, 0x04, 0x00}, 1},                         // free format
        {{0xFF, 0xFD, 0x9C, 0x00}, 1},                         // reserved sampling frequency
        {{0xFF, 0xF5, 0x94, 0x00}, 1},                         // MPEG-2 low sampling frequencies
        {{0xFF, 0xF9, 0x94, 0x00}, 1},                         // reserved layer
        {{0xFE, 0xFD, 0x94, 0x00}, 1},                         // no sync
        {{0xFF, 0xDD, 0x94, 0x00}, 1},
    };
    for (const Case& c : cases) {
        AUDIOHEADERINFO info = {};
        EXPECT_EQ(c.result, AudioHeaderParse(c.h, 4, &info)) << Hex(c.h, 4);
        if (c.result == 0) {
            EXPECT_EQ(c.row, info.layerRow);
            EXPECT_EQ(c.bitrate, info.bitrate);
            EXPECT_EQ(c.rate, info.sampleRate);
            EXPECT_EQ(c.samples, info.samplesPerFrame);
        }
    }
    // The same header as the first accepted case, so only the length or the null pointer can cause
    // the refusals.
    BYTE ok[4] = {0xFF, 0xFD, 0x80, 0x00};
    AUDIOHEADERINFO info;
    EXPECT_EQ(1, AudioHeaderParse(ok, 3, &info)) << "too short";
    EXPECT_EQ(1, AudioHeaderParse(nullptr, 4, &info));
}

TEST(AudioFrameLength, EachLayerByItsOwnTable)
{
    struct {
        BYTE h[4];
        int length;
    } cases[] = {
        {{0xFF, 0xFD, 0x80, 0x00}, 417},  // Layer II 128 kbit/s 44.1 kHz
        {{0xFF, 0xFD, 0x82, 0x00}, 418},  // with the padding slot
        {{0xFF, 0xFD, 0x84, 0x00}, 384},  // 48 kHz
        {{0xFF, 0xFD, 0xA4, 0x00}, 576},  // Layer II 192 kbit/s 48 kHz
        {{0xFF, 0xFD, 0xB4, 0x00}, 672},  // Layer II 224 kbit/s 48 kHz
        {{0xFF, 0xFB, 0x90, 0x00}, 417},  // Layer III index 9 is 128 kbit/s (Layer II's is 160)
        {{0xFF, 0xFB, 0xE0, 0x00}, 1044}, // Layer III 320 kbit/s 44.1 kHz
        {{0xFF, 0xFF, 0x10, 0x00}, 32},   // Layer I 32 kbit/s 44.1 kHz: 8 slots of 4 bytes
        {{0xFF, 0xFF, 0x12, 0x00}, 36},   {{0xFF, 0xFD, 0xF4, 0x00}, 0}, {{0x00, 0x00, 0x01, 0xB3}, 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.length, AudioFrameLength(c.h)) << Hex(c.h, 4);
}

// The length must be the one byte2 stands for, such as 576 for 0xA4, or the next header will not
// lie where the reader expects it.
static std::vector<BYTE> Frames(int count, BYTE byte2, int length)
{
    std::vector<BYTE> v;
    for (int i = 0; i < count; i++) {
        size_t at = v.size();
        // The filling starts at 0x10 and differs per frame; with the few frames used here it never
        // reaches 0xFF and so cannot look like a sync byte.
        v.resize(at + length, (BYTE)(0x10 + i));
        v[at] = 0xFF;
        v[at + 1] = 0xFD;
        v[at + 2] = byte2;
        v[at + 3] = 0;
    }
    return v;
}

TEST(AudioFrameReader, OwedBytesThenTheNextHeader)
{
    std::vector<BYTE> s = Frames(2, 0xA4, 576);
    AudioFrameReader r;
    r.Open(s.data(), (int)s.size());
    EXPECT_EQ(576, r.Next());
    r.Consume(100);
    // A negative result is the part of the current frame still owed: 576 less the 100 consumed. A
    // positive one means that a new frame starts at Position().
    EXPECT_EQ(-476, r.Next());
    r.Consume(476);
    EXPECT_EQ(576, r.Next());
    EXPECT_EQ(s.data() + 576, r.Position());
    r.Consume(600); // more than is left: only the sample's bytes go
    EXPECT_EQ(0, r.Left());
    EXPECT_EQ(0, r.Next());
}

TEST(AudioFrameReader, DamagedBytesAreSteppedOverNotCopied)
{
    std::vector<BYTE> s = Frames(1, 0xA4, 576);
    std::vector<BYTE> bad = {0x12, 0xFF, 0xFD, 0xF4, 0x00, 0x34}; // a header with a forbidden rate inside
    std::vector<BYTE> all = bad;
    all.insert(all.end(), s.begin(), s.end());
    all.push_back(0xFF); // a stub of a header at the end
    all.push_back(0xFD);
    AudioFrameReader r;
    // The reader works in the caller's buffer, as the Position() check shows, so the vector must
    // be complete before Open and must not grow afterwards.
    r.Open(all.data(), (int)all.size());
    EXPECT_EQ(576, r.Next());
    // The false header in the damaged bytes has a sync but no valid length, so the search goes on
    // past it to offset 6. Next itself moves the position.
    EXPECT_EQ(all.data() + bad.size(), r.Position());
    r.Consume(576);
    EXPECT_EQ(0, r.Next()) << "two bytes cannot hold a header";
    EXPECT_EQ(0, r.Left());

    BYTE zeros[64] = {};
    r.Open(zeros, sizeof(zeros));
    EXPECT_EQ(0, r.Next());
    EXPECT_EQ(0, r.Left());
    r.Open(nullptr, 10);
    EXPECT_EQ(0, r.Next());
}

// A sequence header with the given size, frame_rate_code and quantiser matrices, followed by an extension
// start code when asked.
static std::vector<BYTE> SequenceHeader(int width, int frameRateCode, bool intra, bool nonIntra,
                                        bool extension)
{
    std::vector<BYTE> v = {0,
                           0,
                           1,
                           0xB3,
                           (BYTE)(width >> 4),
                           (BYTE)((width & 15) << 4 | 0x02),
                           0x40,
                           (BYTE)(0x20 | frameRateCode),
                           0xFF,
                           0xFF,
                           0xE0,
                           0x18};
    // bit_rate all ones, marker, vbv 0x18 ... then the two matrix flags as the last two bits of byte 11.
    v[11] = 0x18 | (intra ? 0x02 : 0) | (!intra && nonIntra ? 0x01 : 0);
    // The flags are the last two bits of byte 11, so an intra matrix begins at its lowest bit and
    // runs one bit out of step with the bytes. Its 0x10 bytes therefore read as entries of 8, and
    // the non-intra flag moves to the lowest bit of the matrix's last byte.
    if (intra) {
        v.insert(v.end(), 64, 0x10);
        v.back() = (BYTE)(0x10 | (nonIntra ? 1 : 0));
    }
    // This matrix starts on a byte boundary in either case, because its flag is the last bit
    // before it. The next start code is thus at offset 12, 76 or 140.
    if (nonIntra)
        v.insert(v.end(), 64, 0x10);
    if (extension) {
        BYTE ext[] = {0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00};
        v.insert(v.end(), ext, ext + sizeof(ext));
    } else {
        // A group start code stands where the extension would be, so there is enough data but
        // nothing that marks MPEG-2.
        BYTE gop[] = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00};
        v.insert(v.end(), gop, gop + sizeof(gop));
    }
    return v;
}

TEST(SequenceHeader, Mpeg2RecognisedBehindEitherMatrix)
{
    struct {
        bool intra, nonIntra, ext, mpeg2;
    } cases[] = {
        {false, false, true, true}, {true, false, true, true},    {false, true, true, true},
        {true, true, true, true},   {false, false, false, false}, {true, true, false, false},
    };
    for (auto& c : cases) {
        std::vector<BYTE> v = SequenceHeader(720, 3, c.intra, c.nonIntra, c.ext);
        EXPECT_EQ(c.mpeg2, IsMpeg2Sequence(v.data(), (int)v.size())) << c.intra << c.nonIntra << c.ext;
        // With the ten-byte extension, 7 bytes are cut: 00 00 01 remains but the B5 is gone.
        // Without it the answer is false anyway, and one byte less must not change that.
        EXPECT_FALSE(IsMpeg2Sequence(v.data(), (int)v.size() - 1 - (c.ext ? 6 : 0))) << "cut before the code";
    }
    std::vector<BYTE> v = SequenceHeader(720, 3, false, false, true);
    // The extension is still in place, but it must not count when the data does not begin with a
    // sequence header code.
    v[3] = 0xB8;
    EXPECT_FALSE(IsMpeg2Sequence(v.data(), (int)v.size()));
    EXPECT_FALSE(IsMpeg2Sequence(nullptr, 100));
}

TEST(SequenceHeader, TimingFromTheFrameRateCode)
{
    struct {
        int code;
        int ok;
        int64_t period;
        int64_t offset;
        float rate;
    } cases[] = {
        {3, 1, 3600, 10800, 25.0f},
        {4, 1, 3003, 9009, 29.97f},
        {5, 1, 3000, 9000, 30.0f},
        {1, 1, 3754, 11262, 23.976f},
        {0, 0},
        {9, 0},
        {15, 0},
    };
    for (auto& c : cases) {
        std::vector<BYTE> v = SequenceHeader(480, c.code, false, false, true);
        VIDEOTIMING t = {};
        // Here 1 means success, unlike AudioHeaderParse, where it means refusal.
        EXPECT_EQ(c.ok, ReadVideoTiming(v.data(), (int)v.size(), &t)) << c.code;
        if (c.ok) {
            // The period is in 90 kHz ticks, rounded to whole ones: 90000 * 1001 / 24000 is
            // 3753.75, so 3754. The offset is three of the rounded periods, 11262.
            EXPECT_EQ(c.period, t.framePeriod);
            EXPECT_EQ(c.offset, t.ptsOffset);
            // The comparison allows only a few units in the last place, so 30000 / 1001 would not
            // pass for 29.97f.
            EXPECT_FLOAT_EQ(c.rate, t.frameRate);
            EXPECT_EQ(480, t.horizontalSize);
            // The raw 18-bit field with all bits set, not a rate converted to bits per second.
            EXPECT_EQ(0x3FFFFu, t.bitRate);
        }
    }
    std::vector<BYTE> v = SequenceHeader(480, 3, false, false, true);
    VIDEOTIMING t;
    // Seven bytes end at offset 6, while the frame rate code is in the low half of byte 7.
    EXPECT_EQ(0, ReadVideoTiming(v.data(), 7, &t)) << "too short for the frame rate";
}
