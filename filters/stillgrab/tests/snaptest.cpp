// The snapshot filter's GUIDs are defined here.
#include <initguid.h>

#include "snaptest.h"

#include "testsupport.h"

#include <stdio.h>
#include <string.h>

// Rows are counted as they lie in memory, whichever way up the picture is. Neither index is
// checked against the size.
Bgr TestPicture::At(int x, int memoryRow) const
{
    const BYTE* p = &bits[(size_t)memoryRow * stride + x * 3];
    return Bgr{p[0], p[1], p[2]};
}

// Each channel changes at its own rate along x and y, so a shifted row or column or swapped
// channels show up in a comparison. Pixel (10, 3) is blue 53, green 21, red 17; values wrap at
// 256.
TestPicture GradientPicture(int width, int height)
{
    return MakePicture(width, height, [](int x, int y) { return Bgr{(x * 5 + y) & 0xFF, (y * 7) & 0xFF, (x + 2 * y + 1) & 0xFF}; });
}

// A negative height describes a top-down picture: the header keeps the sign, while the sample size
// uses the absolute value. For 10 x -4 the stride is 32 and the sample size 128.
DsMediaType Rgb24Type(int width, int height)
{
    DsMediaType mt;
    mt.SetType(MEDIATYPE_Video);
    mt.SetSubtype(MEDIASUBTYPE_RGB24);
    mt.SetFormatType(FORMAT_VideoInfo);
    const int stride = (width * 3 + 3) & ~3;
    mt.SetSampleSize((ULONG)stride * (ULONG)(height < 0 ? -height : height));
    VIDEOINFOHEADER* vih = (VIDEOINFOHEADER*)mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
    vih->AvgTimePerFrame = 333333;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 24;
    vih->bmiHeader.biCompression = BI_RGB;
    vih->bmiHeader.biSizeImage = mt.lSampleSize;
    return mt;
}

// The size may be smaller than a whole SHAREDFRAME; the header is filled in only when it fits. If
// the mapping or the view fails, view_ stays null.
TestSharedFrame::TestSharedFrame(DWORD size) : size_(size)
{
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, SHAREDFRAME_NAME);
    view_ = mapping_ ? (BYTE*)MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size) : nullptr;
    if (view_ && size >= sizeof(SHAREDFRAME_HEADER))
        SharedFrameHeaderInit(&Frame()->header);
}

TestSharedFrame::~TestSharedFrame()
{
    if (view_)
        UnmapViewOfFile(view_);
    if (mapping_)
        CloseHandle(mapping_);
}

// Remembers the value and then deletes it, so a test starts with the key missing. The odd default
// text tells a missing key from an empty one. A null file means WIN.INI, through the
// GetProfileString family.
ScopedProfileValue::ScopedProfileValue(const char* file, const char* section, const char* key)
    : file_(file), section_(section), key_(key)
{
    char buf[1024];
    const char* missing = "\x01missing";
    if (file_)
        GetPrivateProfileStringA(section, key, missing, buf, sizeof(buf), file_);
    else
        GetProfileStringA(section, key, missing, buf, sizeof(buf));
    had_ = strcmp(buf, missing) != 0;
    saved_ = had_ ? buf : "";
    Set(nullptr);
}

ScopedProfileValue::~ScopedProfileValue()
{
    Set(had_ ? saved_.c_str() : nullptr);
}

// Null deletes the key; an empty string keeps it with an empty value.
void ScopedProfileValue::Set(const char* value)
{
    if (file_)
        WritePrivateProfileStringA(section_.c_str(), key_.c_str(), value, file_);
    else
        WriteProfileStringA(section_.c_str(), key_.c_str(), value);
}

std::string ScopedProfileValue::Get() const
{
    char buf[1024];
    if (file_)
        GetPrivateProfileStringA(section_.c_str(), key_.c_str(), "<none>", buf, sizeof(buf), file_);
    else
        GetProfileStringA(section_.c_str(), key_.c_str(), "<none>", buf, sizeof(buf));
    return buf;
}

// Row 0 is the first in the file: the bottom row when the height is positive, the top one when it
// is negative.
Bgr BmpImage::At(int x, int storedRow) const
{
    const BYTE* p = &rows[(size_t)storedRow * stride + x * 3];
    return Bgr{p[0], p[1], p[2]};
}

// Accepts only an uncompressed 24-bit file with 54 header bytes and exactly the rows they
// announce. A 4 x 2 picture has stride 12, image size 24 and file size 78. On false, why holds the
// reason, and the image's size fields may already be changed.
bool ReadBmp(const std::string& path, BmpImage* image, std::string* why)
{
    const std::string bytes = testsupport::ReadFileBytes(path);
    // Each char goes through BYTE first; a signed char of 0x80 or more would otherwise spread its
    // sign over the higher bytes.
    auto u32 = [&](size_t at) {
        return (DWORD)(BYTE)bytes[at] | (DWORD)(BYTE)bytes[at + 1] << 8 | (DWORD)(BYTE)bytes[at + 2] << 16 |
               (DWORD)(BYTE)bytes[at + 3] << 24;
    };
    auto u16 = [&](size_t at) { return (int)((BYTE)bytes[at] | (BYTE)bytes[at + 1] << 8); };
    // The length is tested first, because the readers above index the headers without a check.
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') {
        *why = "no BMP file: " + path;
        return false;
    }
    image->fileSize = u32(2);
    image->width = (int)u32(18);
    image->height = (int)u32(22);
    const int rows = image->height < 0 ? -image->height : image->height;
    image->stride = (image->width * 3 + 3) & ~3;
    if (u32(10) != 54 || u32(14) != 40 || u16(26) != 1 || u16(28) != 24 || u32(30) != 0 ||
        u32(34) != (DWORD)image->stride * rows || image->fileSize != bytes.size() ||
        bytes.size() != 54 + (size_t)image->stride * rows) {
        *why = "headers do not describe the file: " + path;
        return false;
    }
    image->rows.assign(bytes.begin() + 54, bytes.end());
    return true;
}

// Converts the clipboard's bitmap to 24-bit rows, bottom row first because biHeight is positive.
// The handle belongs to the clipboard and is not deleted. False also when another process holds
// the clipboard open.
bool ClipboardImage(BmpImage* image)
{
    if (!OpenClipboard(nullptr))
        return false;
    bool ok = false;
    HBITMAP bitmap = (HBITMAP)GetClipboardData(CF_BITMAP);
    BITMAP bm;
    if (bitmap && GetObjectA(bitmap, sizeof(bm), &bm)) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = bm.bmWidth;
        info.bmiHeader.biHeight = bm.bmHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        image->width = bm.bmWidth;
        image->height = bm.bmHeight;
        image->stride = (bm.bmWidth * 3 + 3) & ~3;
        image->rows.assign((size_t)image->stride * bm.bmHeight, 0);
        HDC dc = GetDC(nullptr);
        ok = GetDIBits(dc, bitmap, 0, bm.bmHeight, image->rows.data(), &info, DIB_RGB_COLORS) == bm.bmHeight;
        ReleaseDC(nullptr, dc);
    }
    CloseClipboard();
    return ok;
}

void EmptyTheClipboard()
{
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
}

std::string RequesterExe()
{
    return testsupport::ExeDir() + "\\stillgrab_request.exe";
}

int RunRequester(const std::string& args)
{
    return testsupport::RunProgram(RequesterExe(), args, 30000);
}

HRESULT MakeSnapFilter(IBaseFilter** filter)
{
    return CoCreateInstance(CLSID_SnapFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)filter);
}

// Connects source, snapshot filter and sink. Whatever an earlier Build left is released first, and
// after a failure the parts made so far stay in the members for Release to clear.
HRESULT SnapGraph::Build(const TestPicture& picture, const Options& options)
{
    Release();
    picture_ = picture;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  graph_.OutVoid());
    if (SUCCEEDED(hr))
        hr = graph_->QueryInterface(IID_IMediaControl, control_.OutVoid());
    if (FAILED(hr))
        return hr;
    // snap_ will release its pointer, so a filter handed in gets a reference of its own and the
    // caller keeps theirs.
    if (options.snap) {
        options.snap->AddRef();
        *snap_.Out() = options.snap;
    } else if (FAILED(hr = MakeSnapFilter(snap_.Out()))) {
        return hr;
    }
    if (FAILED(hr = snap_->QueryInterface(IID_ISnapEffect, effect_.OutVoid())))
        return hr;

    std::vector<SourcePinSpec> pins(1);
    pins[0].name = L"Video";
    pins[0].type = Rgb24Type(picture.width, picture.height);
    pins[0].buffers = 2;
    std::vector<int> lengths = options.lengths;
    if (lengths.empty())
        lengths.assign(options.frames, (int)picture.bits.size());
    // Samples may be longer than the picture. The buffer grows to the longest one, filled up with
    // 0x5A: a 96-byte picture sent as 100 bytes ends in four such bytes. It must have its final
    // size before the loop takes data(), as a later resize could move it.
    size_t most = picture.bits.size();
    for (int n : lengths)
        most = (size_t)n > most ? (size_t)n : most;
    oversized_ = picture.bits;
    oversized_.resize(most, 0x5A);
    for (size_t i = 0; i < lengths.size(); i++)
        pins[0].samples.push_back(TimedSample{oversized_.data(), lengths[i], (int64_t)i * 3003});
    TestSource::Options so;
    so.speed = options.paced ? 1.0 : 0;
    source_ = TestSource::Create(pins, so);
    sink_ = RecordingSink::Create(MEDIATYPE_Video);
    if (!source_ || !sink_)
        return E_OUTOFMEMORY;
    gate_ = options.paced ? -1 : 0;
    source_->SetGate(gate_);
    if (FAILED(hr = graph_->AddFilter(source_->Filter(), L"Source")) ||
        FAILED(hr = graph_->AddFilter(snap_.Get(), L"Morvane Snapshot")) ||
        FAILED(hr = graph_->AddFilter(sink_->Filter(), L"Sink")))
        return hr;
    if (FAILED(hr = ConnectPins(graph_.Get(), source_->Filter(), L"Video", snap_.Get(), L"XForm In")))
        return hr;
    return ConnectPins(graph_.Get(), snap_.Get(), L"XForm Out", sink_->Filter(), L"Input");
}

HRESULT SnapGraph::Run()
{
    // Without a graph from Build there is nothing to run, hence E_UNEXPECTED.
    return control_ ? control_->Run() : E_UNEXPECTED;
}

// For a graph that is not paced: its gate starts at 0, so the nth call sets it to n and waits for
// that count. False when the wait fails.
bool SnapGraph::Step()
{
    source_->SetGate(++gate_);
    return source_->WaitDelivered(gate_, 10000);
}

// Stops the graph before taking it apart, so that no samples flow while filters are removed. Each
// part may be missing, which lets this run on a half-built graph or a second time.
void SnapGraph::Release()
{
    if (control_)
        control_->Stop();
    control_.Reset();
    effect_.Reset();
    if (graph_) {
        for (IBaseFilter* f : {source_ ? source_->Filter() : nullptr, snap_.Get(), sink_ ? sink_->Filter() : nullptr})
            if (f)
                graph_->RemoveFilter(f);
    }
    graph_.Reset();
    snap_.Reset();
    if (source_)
        source_->Release();
    if (sink_)
        sink_->Release();
    // source_ and sink_ are raw pointers; clearing them keeps a second call from releasing them
    // again.
    source_ = nullptr;
    sink_ = nullptr;
}
