/*
 * Checks media types as values and the command exchange of a worker thread, without any filter or
 * graph. VideoType builds the type that the tests copy, compare and match against partial types.
 * EchoThread answers each command with ten times its value, which lets the last test pair every
 * reply with its call.
 */
#include "dsbase/mediatype.h"
#include "dsbase/lock.h"

#include <gtest/gtest.h>
#include <uuids.h>

namespace
{

DsMediaType VideoType(int width)
{
    DsMediaType mt;
    mt.SetType(MEDIATYPE_Video);
    mt.SetSubtype(MEDIASUBTYPE_RGB24);
    mt.SetFormatType(FORMAT_VideoInfo);
    // The block is just two ints, not a video header, which is enough because the tests only
    // compare it. The second int is fixed, so the width alone tells two types apart.
    int* format = (int*)mt.AllocFormatBuffer(8);
    format[0] = width;
    format[1] = 480;
    return mt;
}

TEST(DsMediaType, CopyOwnsItsOwnFormatBlock)
{
    DsMediaType a = VideoType(720);
    DsMediaType b(a);
    ASSERT_NE(a.Format(), b.Format());
    EXPECT_TRUE(a.Equals(b));
    ((int*)b.Format())[0] = 640;
    EXPECT_FALSE(a.Equals(b));
    b = a;
    EXPECT_TRUE(a.Equals(b));
    a = a; // self-assignment keeps the block
    EXPECT_EQ(8u, a.FormatLength());
    EXPECT_EQ(720, ((int*)a.Format())[0]);
}

TEST(DsMediaType, PlainStructureHelpersRoundTrip)
{
    DsMediaType a = VideoType(352);
    AM_MEDIA_TYPE* copy = DsCreateMediaType(&a);
    ASSERT_NE(nullptr, copy);
    EXPECT_TRUE(DsMediaTypesEqual(copy, &a));
    EXPECT_NE(copy->pbFormat, a.pbFormat);
    DsDeleteMediaType(copy);
    DsDeleteMediaType(nullptr);

    // This structure is uninitialised, so the copy must overwrite it without freeing what it seems
    // to hold. It is on the stack, so it is emptied with DsFreeMediaType and not passed to
    // DsDeleteMediaType.
    AM_MEDIA_TYPE plain;
    ASSERT_EQ(S_OK, DsCopyMediaType(&plain, &a));
    DsFreeMediaType(plain);
    EXPECT_EQ(nullptr, plain.pbFormat);
    EXPECT_EQ(0u, plain.cbFormat);
}

TEST(DsMediaType, PartialMatchesOnlyWhatIsGiven)
{
    DsMediaType full = VideoType(720);
    struct Case {
        const GUID* major;
        const GUID* sub;
        const GUID* format;
        int width; // format block to compare, 0 = none
        bool matches;
    } cases[] = {
        {&GUID_NULL, &GUID_NULL, &GUID_NULL, 0, true},
        {&MEDIATYPE_Video, &GUID_NULL, &GUID_NULL, 0, true},
        {&MEDIATYPE_Audio, &GUID_NULL, &GUID_NULL, 0, false},
        {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24, &GUID_NULL, 0, true},
        {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32, &GUID_NULL, 0, false},
        {&GUID_NULL, &GUID_NULL, &FORMAT_VideoInfo, 0, true},
        {&GUID_NULL, &GUID_NULL, &FORMAT_VideoInfo, 720, true},
        {&GUID_NULL, &GUID_NULL, &FORMAT_VideoInfo, 640, false},
        {&GUID_NULL, &GUID_NULL, &FORMAT_WaveFormatEx, 0, false},
    };
    // GUID_NULL in a partial type matches anything. With width 640 the blocks hold {640, 480} and
    // {720, 480}, so the match fails though the format GUID agrees; with width 0 no block is set
    // and none is compared.
    for (const Case& c : cases) {
        DsMediaType partial;
        partial.SetType(*c.major);
        partial.SetSubtype(*c.sub);
        partial.SetFormatType(*c.format);
        if (c.width) {
            int* f = (int*)partial.AllocFormatBuffer(8);
            f[0] = c.width;
            f[1] = 480;
        }
        EXPECT_EQ(c.matches, full.MatchesPartial(&partial)) << c.width;
    }
    EXPECT_TRUE(full.MatchesPartial(nullptr));
    EXPECT_TRUE(DsIsPartialType(nullptr));
    EXPECT_FALSE(DsIsPartialType(&full));
}

TEST(DsMediaType, SampleSizeAndValidity)
{
    DsMediaType mt;
    EXPECT_FALSE(mt.IsValid());
    // Validity hangs on the major type: a new type has none, and Clear takes it away again.
    mt.SetType(MEDIATYPE_Audio);
    EXPECT_TRUE(mt.IsValid());
    mt.SetVariableSize();
    EXPECT_FALSE(mt.bFixedSizeSamples);
    EXPECT_EQ(0u, mt.lSampleSize);
    mt.SetSampleSize(51200);
    EXPECT_TRUE(mt.bFixedSizeSamples);
    EXPECT_EQ(51200u, mt.lSampleSize);
    EXPECT_TRUE(mt.SetFormat("abc", 3));
    EXPECT_EQ(3u, mt.FormatLength());
    mt.Clear();
    EXPECT_FALSE(mt.IsValid());
    EXPECT_EQ(nullptr, mt.Format());
}

// The worker thread answers each command in order and the owner gets the reply.
class EchoThread : public DsWorkerThread
{
  public:
    int handled = 0;

  protected:
    DWORD ThreadProc() override
    {
        for (;;) {
            DWORD cmd = GetRequest();
            ++handled;
            // The reply comes before the test for 0, so that the caller of the last command gets
            // its answer too.
            Reply(cmd * 10);
            if (cmd == 0)
                return 0;
        }
    }
};

TEST(DsWorkerThread, CommandsAreAnsweredInTurn)
{
    EchoThread t;
    EXPECT_EQ((DWORD)E_FAIL, t.CallWorker(1)); // no thread yet
    ASSERT_TRUE(t.Create());
    EXPECT_FALSE(t.Create());
    for (DWORD c = 1; c <= 5; ++c)
        EXPECT_EQ(c * 10, t.CallWorker(c));
    EXPECT_EQ(0u, t.CallWorker(0));
    t.Close();
    EXPECT_FALSE(t.ThreadExists());
    // Five commands and the closing 0; the call made before Create reached no thread and is not
    // counted.
    EXPECT_EQ(6, t.handled);
}

} // namespace
