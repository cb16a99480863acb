// What the encoder tests read their streams back with: the suite's decoder collecting the luma of every
// picture in display order, and the PSNR of two luma planes.
#pragma once

#include "mpvdec/mpvdec.h"

#include <windows.h>

#include <math.h>

#include <vector>

struct Decoded {
    int width = 0, height = 0, type = 0;
    bool mpeg2 = false;
    std::vector<BYTE> y;
};

class Collect : public mpvdec::PictureSink
{
  public:
    void OnPicture(const mpvdec::Picture& p) override
    {
        Decoded d;
        d.width = p.width;
        d.height = p.height;
        d.type = p.pictureType;
        d.mpeg2 = p.mpeg2;
        for (int row = 0; row < p.height; ++row)
            d.y.insert(d.y.end(), p.planes[0] + (size_t)row * p.strides[0],
                       p.planes[0] + (size_t)row * p.strides[0] + p.width);
        pictures.push_back(d);
    }
    std::vector<Decoded> pictures;
};

inline std::vector<Decoded> Decode(const void* stream, size_t size, mpvdec::Counters* counters = nullptr)
{
    Collect sink;
    mpvdec::Decoder decoder(&sink);
    decoder.Feed(stream, size);
    decoder.Flush();
    if (counters)
        *counters = decoder.GetCounters();
    return sink.pictures;
}

inline double Psnr(const std::vector<BYTE>& a, const std::vector<BYTE>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    double mse = sum / (double)a.size();
    return mse <= 0 ? 99.0 : 10 * log10(255.0 * 255.0 / mse);
}
