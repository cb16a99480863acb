// The playback port's ring and decisions alone: the video type of a stream's first bytes, the split at the
// ring's end, padded tails that advance only by their data, requests that do not fit (never over unread
// data), the wait for a block before the chip starts, and the writes held while paused.
#include "ports/debiring.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// A sequence header with the given byte 11 (the matrix flags), then the bytes at `at` (from offset 12).
std::vector<unsigned char> SequenceHeader(unsigned char flags, size_t extensionAt, bool extension,
                                          size_t size)
{
    std::vector<unsigned char> b(size, 0x11);
    const unsigned char head[12] = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0x13, 0x88, 0x21, flags};
    for (size_t i = 0; i < 12 && i < size; ++i)
        b[i] = head[i];
    if (extension && extensionAt + 4 <= size) {
        const unsigned char ext[4] = {0x00, 0x00, 0x01, 0xB5};
        for (size_t i = 0; i < 4; ++i)
            b[extensionAt + i] = ext[i];
    }
    return b;
}

struct TypeRow {
    const char* name;
    std::vector<unsigned char> data;
    unsigned long type;
};

TEST(DebiRing, TheVideoTypeOfTheFirstBytes)
{
    std::vector<unsigned char> intra = SequenceHeader(0x02, 76, true, 200);
    intra[75] = 0x00; // no non-intra matrix after the intra one
    std::vector<unsigned char> both = SequenceHeader(0x02, 140, true, 200);
    both[75] = 0x01;
    const TypeRow rows[] = {
        {"neither matrix, extension at 12", SequenceHeader(0x00, 12, true, 100), 2},
        {"neither matrix, no extension", SequenceHeader(0x00, 12, false, 100), 1},
        {"intra matrix: extension at 76", intra, 2},
        {"intra matrix: nothing at 12 counts", SequenceHeader(0x02, 12, true, 200), 1},
        {"non-intra only: extension at 76", SequenceHeader(0x01, 76, true, 200), 2},
        {"both matrices: extension at 140", both, 2},
        {"not a sequence header", {0x00, 0x00, 0x01, 0xBA, 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        // Short first headers: nothing past their data is looked at.
        {"four bytes", SequenceHeader(0x00, 12, false, 4), 0},
        {"flags byte missing", SequenceHeader(0x00, 12, false, 11), 0},
        {"extension cut short", SequenceHeader(0x00, 12, true, 15), 0},
        {"intra matrix cut short", SequenceHeader(0x02, 76, true, 70), 0},
        {"exactly up to the extension", SequenceHeader(0x00, 12, true, 16), 2},
    };
    for (const TypeRow& row : rows) {
        EXPECT_EQ(row.type, GetMpegVideoType(row.data.data(), (unsigned long)row.data.size())) << row.name;
    }
    EXPECT_EQ(0u, GetMpegVideoType(nullptr, 100));
    // The bytes after a short header are never read: an extension sitting there does not make it MPEG-2.
    std::vector<unsigned char> longer = SequenceHeader(0x00, 12, true, 100);
    EXPECT_EQ(0u, GetMpegVideoType(longer.data(), 14));
}

class DebiPlaybackTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ring.assign(DEBI_RING_BYTES, 0);
        playback.Acquire(ring.data());
        block.assign(DEBI_BLOCK_BYTES, 0);
    }

    // `length` bytes numbered from `first` (the byte at position n is (first + n) mod 251).
    std::vector<unsigned char> Bytes(unsigned long first, unsigned long length)
    {
        std::vector<unsigned char> b(length);
        for (unsigned long i = 0; i < length; ++i)
            b[i] = (unsigned char)((first + i) % 251);
        return b;
    }
    // One request of one header; false when it was not copied.
    bool Write(const std::vector<unsigned char>& data)
    {
        tDebiPiece piece = {data.data(), (unsigned long)data.size(), 0, 0};
        if (playback.Fits(&piece, 1) != DEBI_FITS)
            return false;
        return playback.Copy(&piece, 1, table, &index) == data.size();
    }
    // Empties the ring block by block: the data the blocks carried.
    std::vector<unsigned char> Drain()
    {
        std::vector<unsigned char> out;
        while (unsigned long n = playback.NextBlock(block.data()))
            out.insert(out.end(), block.begin(), block.begin() + n);
        return out;
    }

    std::vector<unsigned char> ring, block;
    CDebiPlayback playback;
    long long table[DEBI_TIME_TABLE] = {};
    unsigned long index = 0;
};

// 40,000 bytes into an empty ring at write offset 960,000: 23,040 at the end, 16,960 from the start.
TEST_F(DebiPlaybackTest, AWriteAtTheEndSplits)
{
    ASSERT_TRUE(Write(Bytes(0, 960000)));
    EXPECT_EQ(960000u, Drain().size());
    ASSERT_EQ(0u, playback.Ring().Fill());
    ASSERT_EQ(960000u, playback.Ring().WriteOffset());
    std::vector<unsigned char> data = Bytes(7, 40000);
    ASSERT_TRUE(Write(data));
    EXPECT_EQ(16960u, playback.Ring().WriteOffset());
    EXPECT_EQ(std::vector<unsigned char>(data.begin(), data.begin() + 23040),
              std::vector<unsigned char>(ring.begin() + 960000, ring.end()));
    EXPECT_EQ(std::vector<unsigned char>(data.begin() + 23040, data.end()),
              std::vector<unsigned char>(ring.begin(), ring.begin() + 16960));
    EXPECT_EQ(data, Drain()) << "read back across the end in order";
}

// 10,000 bytes left when a transfer is due: a full block goes out (padded with what the ring holds after the
// data), the fill becomes 0, and data written after the underrun is read from where it was put.
TEST_F(DebiPlaybackTest, APaddedTailAdvancesByItsData)
{
    std::vector<unsigned char> first = Bytes(0, 10000);
    ASSERT_TRUE(Write(first));
    EXPECT_EQ(10000u, playback.NextBlock(block.data()));
    EXPECT_EQ(first, std::vector<unsigned char>(block.begin(), block.begin() + 10000));
    EXPECT_EQ(0u, playback.Ring().Fill());
    EXPECT_EQ(0u, playback.NextBlock(block.data())) << "an empty ring sends nothing";
    std::vector<unsigned char> later = Bytes(100, 50000);
    ASSERT_TRUE(Write(later));
    EXPECT_EQ(later, Drain());

    // A tail that leaves the read offset off the block grid near the ring's end: the next block wraps.
    playback.Acquire(ring.data());
    ASSERT_TRUE(Write(Bytes(0, DEBI_RING_BYTES - 5000)));
    Drain();
    std::vector<unsigned char> across = Bytes(3, 40000);
    ASSERT_TRUE(Write(across));
    EXPECT_EQ(across, Drain());
}

TEST_F(DebiPlaybackTest, RequestsThatDoNotFitNeverTouchUnreadData)
{
    ASSERT_TRUE(Write(Bytes(0, 900000)));
    ASSERT_EQ(DEBI_BLOCK_BYTES, playback.NextBlock(block.data()));
    std::vector<unsigned char> before = ring;
    unsigned long room = playback.Ring().Room();
    ASSERT_EQ(DEBI_RING_BYTES - 900000 + DEBI_BLOCK_BYTES, room);

    // Two headers, each fitting alone, together one byte too many.
    std::vector<unsigned char> a = Bytes(1, room / 2), b = Bytes(2, room - room / 2 + 1);
    tDebiPiece pieces[2] = {{a.data(), (unsigned long)a.size(), 0, 0},
                            {b.data(), (unsigned long)b.size(), 0, 0}};
    EXPECT_EQ(DEBI_WAIT, playback.Fits(pieces, 2));
    EXPECT_EQ(0u, playback.Copy(pieces, 2, table, &index));
    // A DataUsed beyond the ring, or sizes that wrap, can never be copied.
    std::vector<unsigned char> small(16);
    tDebiPiece huge[2] = {{small.data(), DEBI_RING_BYTES + 1, 0, 0}, {small.data(), 16, 0, 0}};
    EXPECT_EQ(DEBI_NEVER, playback.Fits(huge, 1));
    tDebiPiece wrapping[2] = {{small.data(), 0xFFFFFFF0ul, 0, 0}, {small.data(), 0x20, 0, 0}};
    EXPECT_EQ(DEBI_NEVER, playback.Fits(wrapping, 2));
    EXPECT_EQ(0u, playback.Copy(huge, 1, table, &index));
    EXPECT_EQ(before, ring) << "unread data was overwritten";
    EXPECT_EQ(900000u - DEBI_BLOCK_BYTES, playback.Ring().Fill());

    // At an interrupt such a request waits and counts an overflow; once a block has gone it fits.
    EXPECT_FALSE(playback.CopyAtInterrupt(playback.Fits(pieces, 2)));
    EXPECT_EQ(1u, playback.Overflows());
    playback.NextBlock(block.data());
    EXPECT_TRUE(playback.CopyAtInterrupt(playback.Fits(pieces, 2)));
    EXPECT_EQ(a.size() + b.size(), playback.Copy(pieces, 2, table, &index));
    EXPECT_EQ(DEBI_RING_BYTES - DEBI_BLOCK_BYTES + 1, playback.Ring().Fill());
    EXPECT_EQ(900000u, playback.Largest()) << "the largest request since the start";
}

// Playback waits for more than one block at start; while waiting, the first write that finds a whole block
// buffered (before its own copy) starts the chip.
TEST_F(DebiPlaybackTest, TheChipStartsOnceABlockIsBuffered)
{
    ASSERT_TRUE(Write(Bytes(0, 20000)));
    EXPECT_FALSE(playback.Start());
    EXPECT_TRUE(playback.Waiting());
    EXPECT_EQ(CDebiPlayback::WRITE_COPY, playback.OnWrite(true)) << "20,000 buffered: copy, no start";
    ASSERT_TRUE(Write(Bytes(0, 10720)));
    EXPECT_EQ(CDebiPlayback::WRITE_START_AND_COPY, playback.OnWrite(true)) << "30,720 buffered";
    EXPECT_FALSE(playback.Waiting());
    ASSERT_TRUE(Write(Bytes(0, 100)));
    EXPECT_EQ(CDebiPlayback::WRITE_NOTHING, playback.OnWrite(true)) << "running: the interrupt copies";

    // Exactly one block at start also waits; one byte more starts at once.
    playback.Acquire(ring.data());
    ASSERT_TRUE(Write(Bytes(0, DEBI_BLOCK_BYTES)));
    EXPECT_FALSE(playback.Start());
    playback.Acquire(ring.data());
    ASSERT_TRUE(Write(Bytes(0, DEBI_BLOCK_BYTES + 1)));
    EXPECT_TRUE(playback.Start());
    EXPECT_FALSE(playback.Waiting());
}

// Paused after an acquire: five writes copy nothing, the sixth copies the oldest and the count starts again.
TEST_F(DebiPlaybackTest, PausedWritesCopyEverySixth)
{
    std::vector<CDebiPlayback::WriteAction> actions;
    for (int write = 1; write <= 12; ++write) {
        CDebiPlayback::WriteAction action = playback.OnWrite(true);
        actions.push_back(action);
        if (action == CDebiPlayback::WRITE_COPY) {
            ASSERT_TRUE(Write(Bytes(0, 1000)));
            playback.Copied();
        }
    }
    const CDebiPlayback::WriteAction N = CDebiPlayback::WRITE_NOTHING, C = CDebiPlayback::WRITE_COPY;
    EXPECT_EQ((std::vector<CDebiPlayback::WriteAction>{N, N, N, N, N, C, N, N, N, N, N, C}), actions);
    // A sixth write whose request does not fit copies nothing and keeps counting: the seventh tries again.
    playback.Acquire(ring.data());
    ASSERT_TRUE(Write(Bytes(0, DEBI_RING_BYTES - 10)));
    for (int write = 1; write <= 5; ++write)
        playback.OnWrite(true);
    std::vector<unsigned char> big = Bytes(0, 20);
    EXPECT_EQ(CDebiPlayback::WRITE_COPY, playback.OnWrite(true));
    EXPECT_FALSE(Write(big));
    EXPECT_EQ(CDebiPlayback::WRITE_COPY, playback.OnWrite(true));
}

// Copies fill the presentation-time table (valid times only, modulo 256) and take the video type from the
// very first header; a first header that is no sequence header gives MPEG-2.
TEST_F(DebiPlaybackTest, CopiesKeepTimesAndTheFirstHeadersType)
{
    std::vector<unsigned char> mpeg1 = SequenceHeader(0x00, 12, false, 100);
    std::vector<unsigned char> mpeg2 = SequenceHeader(0x00, 12, true, 100);
    index = 255;
    tDebiPiece pieces[3] = {
        {mpeg1.data(), 100, 1, 1000}, {mpeg2.data(), 100, 0, 2000}, {mpeg2.data(), 50, 1, 3000}};
    EXPECT_EQ(250u, playback.Copy(pieces, 3, table, &index));
    EXPECT_EQ(1000, table[255]);
    EXPECT_EQ(3000, table[0]);
    EXPECT_EQ(1u, index);
    EXPECT_EQ(1u, playback.VideoType());
    ASSERT_TRUE(Write(mpeg2));
    EXPECT_EQ(1u, playback.VideoType()) << "detected once per acquisition";

    playback.Acquire(ring.data());
    EXPECT_FALSE(playback.VideoTypeKnown());
    ASSERT_TRUE(Write(Bytes(0, 64)));
    EXPECT_TRUE(playback.VideoTypeKnown());
    EXPECT_EQ(2u, playback.VideoType());
}

} // namespace
