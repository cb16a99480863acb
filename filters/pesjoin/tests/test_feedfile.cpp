#include "feedfile.h"
#include "muxtestkit.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

using namespace muxtest;

namespace
{

// A file in the temporary folder, removed again when the test ends.
class TempFile
{
  public:
    explicit TempFile(const std::vector<BYTE>& bytes)
    {
        char dir[MAX_PATH], name[MAX_PATH];
        GetTempPathA(MAX_PATH, dir);
        GetTempFileNameA(dir, "pjf", 0, name);
        path_ = name;
        FILE* f = fopen(name, "wb");
        ok_ = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (f)
            fclose(f);
    }
    ~TempFile() { DeleteFileA(path_.c_str()); }
    const char* Path() const { return path_.c_str(); }
    bool Ok() const { return ok_; }

  private:
    std::string path_;
    bool ok_ = false;
};

} // namespace

// The files read as the run goes, on threads of their own, give the loop the samples the lists give, byte for
// byte and at the same times: pictures far larger than a read block and many small ones, frames cut by the
// end of the file.
TEST(FeedFiles, FilesReadAsTheRunGoesFeedTheSameRunAsTheLists)
{
    std::vector<Group> groups;
    for (int g = 0; g < 6; g++) {
        Group group = SimpleGroup(12, 40000);
        group.pictures[0].size = g == 2 ? 2500000 : 150000; // one picture of more than two read blocks
        groups.push_back(group);
    }
    std::vector<BYTE> video = BuildVideo(true, 720, 3, groups);
    std::vector<BYTE> audio = BuildAudio(400, 0xB4, 576); // 48 kHz, 192 kbit/s
    audio.resize(audio.size() - 100);                     // the recording stopped inside a frame
    TempFile videoFile(video), audioFile(audio);
    ASSERT_TRUE(videoFile.Ok() && audioFile.Ok());

    // Sample by sample, as the splitters cut the whole streams.
    {
        VideoFileSource videoSource;
        AudioFileSource audioSource;
        ASSERT_TRUE(videoSource.Open(videoFile.Path()));
        ASSERT_TRUE(audioSource.Open(audioFile.Path()));
        struct {
            FeedSource* source;
            std::vector<FeedSample> expected;
        } streams[] = {
            {&videoSource, SplitVideo(video.data(), video.size(), 3600, 1, 1)},
            {&audioSource, SplitAudio(audio.data(), audio.size(), 1)},
        };
        for (auto& st : streams) {
            FeedSample s;
            size_t n = 0;
            for (; st.source->Next(&s); n++) {
                ASSERT_LT(n, st.expected.size());
                const FeedSample& e = st.expected[n];
                EXPECT_EQ(e.arrival, s.arrival) << n;
                EXPECT_TRUE(s.len == e.len && memcmp(s.data, e.data, s.len) == 0) << n;
                st.source->Done(s);
            }
            EXPECT_EQ(st.expected.size(), n);
        }
    }

    MuxFeeder lists{MuxFeeder::Options()};
    EXPECT_EQ(0u, RunFeeder(&lists, video, &audio, 3600));

    VideoFileSource videoSource;
    AudioFileSource audioSource;
    ASSERT_TRUE(videoSource.Open(videoFile.Path()));
    ASSERT_TRUE(audioSource.Open(audioFile.Path()));
    ThreadedSource videoThread(&videoSource), audioThread(&audioSource);
    ASSERT_TRUE(videoThread.Start() && audioThread.Start());
    MuxFeeder files{MuxFeeder::Options()};
    files.SetSources(&videoThread, &audioThread);
    EXPECT_EQ(0u, files.Run());

    EXPECT_FALSE(videoSource.Failed() || audioSource.Failed());
    EXPECT_EQ(video.size() + audio.size(), files.InputBytes());
    EXPECT_EQ(0, files.SamplesNotReleased());
    EXPECT_EQ(0, files.BadReleases());
    EXPECT_GT(files.Packs().size(), 100u);
    EXPECT_TRUE(files.Output() == lists.Output());
}

TEST(FeedFiles, UnusableFilesAreRefused)
{
    std::vector<BYTE> notVideo(5000, 0x55);
    std::vector<BYTE> notAudio(5000, 0x55);
    TempFile videoFile(notVideo), audioFile(notAudio);
    VideoFileSource video;
    AudioFileSource audio;
    EXPECT_FALSE(video.Open(videoFile.Path())) << "no sequence header first";
    EXPECT_FALSE(audio.Open(audioFile.Path())) << "no frame header first";
    VideoFileSource missing;
    EXPECT_FALSE(missing.Open("Z:\\no\\such\\file.m2v"));
}
