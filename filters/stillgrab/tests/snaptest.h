// What the snapshot filter's tests share: pictures as 24-bit DIB frames, the shared frame as the TV program
// creates it, settings put back when a test ends, BMP files read back independently, and a graph of a live
// test source, the filter made through COM and a recording sink.
#pragma once

#include "filtertestkit.h"
#include "stillgrab/stillgrabuids.h"
#include "suite/sharedframe.h"

#include <string>
#include <vector>

struct Bgr {
    int b, g, r;
    bool operator==(const Bgr& o) const { return b == o.b && g == o.g && r == o.r; }
};

// A bottom-up 24-bit frame: rows of width pixels padded to 4 bytes, row 0 first in memory.
struct TestPicture {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<BYTE> bits;
    Bgr At(int x, int memoryRow) const;
};
template <class Fn> TestPicture MakePicture(int width, int height, Fn colour)
{
    TestPicture p;
    p.width = width;
    p.height = height;
    p.stride = (width * 3 + 3) & ~3;
    p.bits.assign((size_t)p.stride * height, 0);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            Bgr c = colour(x, y);
            BYTE* px = &p.bits[(size_t)y * p.stride + x * 3];
            px[0] = (BYTE)c.b, px[1] = (BYTE)c.g, px[2] = (BYTE)c.r;
        }
    }
    return p;
}
// Every row different and no row of one colour: the ordinary path on every system.
TestPicture GradientPicture(int width, int height);

// The type of such frames: MEDIATYPE_Video, RGB24, FORMAT_VideoInfo.
DsMediaType Rgb24Type(int width, int height);

// The shared frame as the TV program makes it (a view of size bytes under the name, the header as the TV
// program starts it); closed at the end of the scope.
class TestSharedFrame
{
  public:
    explicit TestSharedFrame(DWORD size = sizeof(SHAREDFRAME));
    ~TestSharedFrame();
    TestSharedFrame(const TestSharedFrame&) = delete;
    TestSharedFrame& operator=(const TestSharedFrame&) = delete;
    SHAREDFRAME* Frame() const { return reinterpret_cast<SHAREDFRAME*>(view_); }
    BYTE* View() const { return view_; }
    DWORD Size() const { return size_; }

  private:
    HANDLE mapping_ = nullptr;
    BYTE* view_ = nullptr;
    DWORD size_;
};

// A key of an INI file (null: WIN.INI) as the test found it, put back at the end of the scope.
class ScopedProfileValue
{
  public:
    ScopedProfileValue(const char* file, const char* section, const char* key);
    ~ScopedProfileValue();
    void Set(const char* value);
    std::string Get() const;

  private:
    const char* file_;
    std::string section_, key_, saved_;
    bool had_;
};

// A 24-bit BMP file read back by its headers alone.
struct BmpImage {
    int width = 0;
    int height = 0; // as stored: negative for a top-down file
    int stride = 0;
    DWORD fileSize = 0;
    std::vector<BYTE> rows; // as stored
    Bgr At(int x, int storedRow) const;
};
bool ReadBmp(const std::string& path, BmpImage* image, std::string* why);

// The clipboard's bitmap as a bottom-up 24-bit picture; false when it holds none.
bool ClipboardImage(BmpImage* image);
void EmptyTheClipboard();

// The program that asks through the shared frame from a second process, beside the test program.
std::string RequesterExe();
int RunRequester(const std::string& args);

// The snapshot filter made through COM.
HRESULT MakeSnapFilter(IBaseFilter** filter);

// A graph of the platform's graph manager: a test source playing frames of one picture on "Video", the
// snapshot filter, and a recording sink. Frames go out one by one as the gate opens, or at 30 a second
// when paced.
class SnapGraph
{
  public:
    SnapGraph() = default;
    ~SnapGraph() { Release(); }
    SnapGraph(const SnapGraph&) = delete;
    SnapGraph& operator=(const SnapGraph&) = delete;

    struct Options {
        bool paced = false;          // 30 frames a second, gate open
        IBaseFilter* snap = nullptr; // the filter to use (held by the graph); null: a new one
        std::vector<int> lengths;    // the bytes of each frame; empty: frames whole, count frames
        int frames = 100;
    };
    HRESULT Build(const TestPicture& picture, const Options& options);
    HRESULT Run();
    // Lets one more frame through the source and waits until the filter has taken it (false: not in time).
    bool Step();
    void Release();

    IBaseFilter* Snap() const { return snap_.Get(); }
    ISnapEffect* Effect() const { return effect_.Get(); }
    TestSource* Source() const { return source_; }
    RecordingSink* Sink() const { return sink_; }

  private:
    TestPicture picture_;
    std::vector<BYTE> oversized_;
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IBaseFilter> snap_;
    ComPtr<ISnapEffect> effect_;
    TestSource* source_ = nullptr;
    RecordingSink* sink_ = nullptr;
    long gate_ = 0;
};
