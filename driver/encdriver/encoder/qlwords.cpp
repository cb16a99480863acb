// The chip's built-in words: the four microcode images, the header and parameter words an encoder stream
// starts with when the TV application named no files, and the two decode parameter blocks.
#include "encoder/qlapi.h"

#include "encdriver/qlmicrocode.h"

namespace {

template <size_t N> struct QlImage {
    USHORT w[N];
};

// An image in the boot loader's layout; its code words come from a fixed generator per stage, so every build
// carries the same images.
template <size_t N> constexpr QlImage<N> MakeImage(USHORT stage, USHORT boot, USHORT bootNext, USHORT revision)
{
    QlImage<N> image{};
    image.w[QL_IMAGE_STAGE] = stage;
    image.w[QL_IMAGE_LENGTH] = (USHORT)N;
    image.w[QL_IMAGE_BOOT] = boot;
    image.w[QL_IMAGE_BOOT_NEXT] = bootNext;
    image.w[QL_IMAGE_REVISION] = revision;
    unsigned x = 0x9E3779B9u ^ stage;
    for (size_t i = QL_IMAGE_HEADER_WORDS; i + 1 < N; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        image.w[i] = (USHORT)(x >> 8);
    }
    image.w[N - 1] = QlImageCrc(image.w, N - 1);
    return image;
}

const USHORT kRevision = 0x0104;

constexpr QlImage<QL_ENCINIT_WORDS> kEncInit =
    MakeImage<QL_ENCINIT_WORDS>(kQlImageEncInit, kQlBootInit, kQlBootParam, kRevision);
constexpr QlImage<QL_ENCRUN_WORDS> kEncRun = MakeImage<QL_ENCRUN_WORDS>(kQlImageEncRun, kQlBootRun, 0, kRevision);
constexpr QlImage<QL_DECINIT_WORDS> kDecInit =
    MakeImage<QL_DECINIT_WORDS>(kQlImageDecInit, kQlBootInit, kQlBootParam, kRevision);
constexpr QlImage<QL_DECRUN_WORDS> kDecRun = MakeImage<QL_DECRUN_WORDS>(kQlImageDecRun, kQlBootRun, 0, kRevision);

} // namespace

const USHORT (&us_encinit)[QL_ENCINIT_WORDS] = kEncInit.w;
const USHORT (&us_encrun)[QL_ENCRUN_WORDS] = kEncRun.w;
const USHORT (&us_decinit)[QL_DECINIT_WORDS] = kDecInit.w;
const USHORT (&us_decrun)[QL_DECRUN_WORDS] = kDecRun.w;

// Two bytes a word, high byte first, as in the header-word file.
const USHORT us_current_hdr[QL_HEADER_WORDS] = {
    // sequence header: 704 x 480, aspect 2, frame-rate code 4, bit-rate value 9997, VBV 112, no matrices
    0x0000, 0x01B3, 0x2C01, 0xE024, 0x09C3, 0x6380,
    // sequence extension: profile and level 0x48, interlaced, 4:2:0, no size or rate extensions
    0x0000, 0x01B5, 0x1482, 0x0001, 0x0000,
    // sequence display extension: video format 2, colour 5, 5, 4, display 704 x 480; zeros to byte 40
    0x0000, 0x01B5, 0x2505, 0x0504, 0x0B02, 0x0F00, 0x0000, 0x0000, 0x0000,
    // user data: "QL5840 MPEG Encoder Video Sequence" and two zero bytes
    0x0000, 0x01B2, 0x514C, 0x3538, 0x3430, 0x204D, 0x5045, 0x4720, 0x456E, 0x636F, 0x6465, 0x7220, 0x5669,
    0x6465, 0x6F20, 0x5365, 0x7175, 0x656E, 0x6365, 0x0000,
};

// A parameter block for N 15, M 3 (R is 32) at constant rate; its words R+92 and R+93 give the 40 bytes of
// header and the 40 bytes of user data above, each divided by 8.
const USHORT us_current_par[QL_PARAM_WORDS] = {
    0x2001, 0x0083, 0x0300, 0x0000, 0x0089, 0x543F, 0x000F, 0x0003, 0x03FF, 0x0000, 0x141C, 0x0002, 0x194D,
    0x0000, 0x0899, 0x0000, 0x0637, 0x0027, 0x15B3, 0x0280, 0x582C, 0x84C7, 0x84CB, 0x84CF, 0x3333, 0xFFFF,
    0x3333, 0xFF44, 0x2222, 0x3333, 0x2222, 0x3333, 0x076B, 0x0527, 0x1049, 0x0104, 0x0190, 0x3CD6, 0x31A6,
    0x0541, 0x0541, 0x075B, 0x1539, 0x07F5, 0x0592, 0x0B60, 0x0840, 0x7AC6, 0xA000, 0x0000,
    // the default intra matrix in zigzag order, two entries a word
    0x0810, 0x1013, 0x1013, 0x1616, 0x1616, 0x1616, 0x1A18, 0x1A1B, 0x1B1B, 0x1A1A, 0x1A1A, 0x1B1B, 0x1B1D,
    0x1D1D, 0x2222, 0x221D, 0x1D1D, 0x1B1B, 0x1D1D, 0x2020, 0x2222, 0x2526, 0x2523, 0x2322, 0x2326, 0x2628,
    0x2828, 0x3030, 0x2E2E, 0x3838, 0x3A45, 0x4553,
    // the non-intra matrix: all 16
    0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010,
    0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010,
    0x1010, 0x1010, 0x1010, 0x1010, 0x1010, 0x1010,
    0x0008, 0x000B, 0x0000, 0xFFFF, 0x0077, 0xFFFF, 0x0000, 0x0070, 0x05C3, 0x0001, 0x0005, 0x0005, 0xF441,
    0x0552, 0x0663, 0x078D, 0x0759, 0x06DA, 0x0FE0,
};

const USHORT us_decode_par[QL_DECODE_PARAM_WORDS] = {0x2001, 0x0009, 0x0302, 0x0000, 0x0800, 0x0008,
                                                     0x2B07, 0x011B, 0x020A, 0x090E, 0x0114};
const USHORT us_decode_PAL_par[QL_DECODE_PARAM_WORDS] = {0x2001, 0x0009, 0x0302, 0x0000, 0x0800, 0x0000,
                                                         0x2F37, 0x0150, 0x0270, 0x0339, 0x0120};
