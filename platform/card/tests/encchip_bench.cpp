// The card's encoder chip at full speed: raw 4:2:0 pictures (yuv420p) fed one by one through the chip's own
// interface (loaded with words made by the TV program's writers), its stream written out. Prints the time the
// chip took inside the process, reading the file excluded. Used by scripts/bench-encchip.sh.
//   encchip_bench IN.yuv OUT.m2v WIDTH HEIGHT BITRATE N M
#include "card/encchip.h"

#include "encparam/encparam.h"
#include "encparam/encwords.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <vector>

int main(int argc, char** argv)
{
    if (argc != 8) {
        fprintf(stderr, "usage: encchip_bench IN.yuv OUT.m2v WIDTH HEIGHT BITRATE N M\n");
        return 2;
    }
    const int width = atoi(argv[3]), height = atoi(argv[4]);
    // The writers' defaults (NTSC D1 at 4 Mbit/s), then the picture, rate and group asked for.
    if (!EncParamMotionAlloc())
        return 1;
    EncParamRead(nullptr);
    ENCPARAMSET* s = &encParamSet;
    s->horizontal_size = s->display_horizontal_size = width;
    s->vertical_size = s->display_vertical_size = height;
    s->bit_rate = atof(argv[5]);
    s->N = atoi(argv[6]);
    s->M = atoi(argv[7]);
    EncParamCheck();
    EncRateControlInit();
    ENCHDRBUF hdr;
    int hdrBytes = EncHdrBuild(s, &hdr);
    std::vector<WORD> header;
    for (int i = 0; i + 1 < hdrBytes; i += 2)
        header.push_back((WORD)((hdr.bytes[i] << 8) | hdr.bytes[i + 1]));
    uint16_t param[ENC_PAR_MAX_WORDS];
    int paramCount = EncParBuild(s, hdr.headerLength, hdr.userDataLength, param, ENC_PAR_MAX_WORDS);
    EncParamMotionFree();

    EncoderChip chip;
    if (!chip.Configure(header.data(), header.size(), param, (size_t)paramCount) ||
        chip.Counters().wordsReplaced != 0) {
        fprintf(stderr, "the chip did not take the words\n");
        return 1;
    }
    FILE* in = fopen(argv[1], "rb");
    FILE* out = fopen(argv[2], "wb");
    if (!in || !out)
        return 1;
    const size_t pictureBytes = (size_t)width * height * 3 / 2;
    std::vector<BYTE> picture(pictureBytes), block(ENCCHIP_TRANSFER_BYTES);
    LARGE_INTEGER frequency, begin, end;
    QueryPerformanceFrequency(&frequency);
    LONGLONG ticks = 0;
    int pictures = 0;
    while (fread(picture.data(), 1, pictureBytes, in) == pictureBytes) {
        BYTE* y = picture.data();
        BYTE* cb = y + (size_t)width * height;
        QueryPerformanceCounter(&begin);
        chip.FeedPicture(y, cb, cb + (size_t)width * height / 4, width, width / 2);
        while (chip.BytesReady() >= ENCCHIP_TRANSFER_BYTES) {
            chip.TakeBytes(block.data(), block.size());
            fwrite(block.data(), 1, block.size(), out);
        }
        QueryPerformanceCounter(&end);
        ticks += end.QuadPart - begin.QuadPart;
        ++pictures;
    }
    chip.Finish();
    size_t rest = chip.TakeBytes(block.data(), block.size());
    while (rest) {
        fwrite(block.data(), 1, rest, out);
        rest = chip.TakeBytes(block.data(), block.size());
    }
    fclose(in);
    fclose(out);
    double seconds = (double)ticks / (double)frequency.QuadPart;
    printf("pictures=%d seconds=%.3f fps=%.1f\n", pictures, seconds, seconds > 0 ? pictures / seconds : 0.0);
    return 0;
}
