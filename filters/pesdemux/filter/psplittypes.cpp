// The fixed media types of the splitter's outputs. The blocks are what the MPEG decoders of the platform the
// filter was made for connect with; they describe the encoder card's usual stream (NTSC D1 MPEG-2 video, MPEG
// audio Layer II), not the stream at hand, which the decoders read from the stream itself. The MPEG-1
// splitter's types are the exception: they carry what the probe read from the file's first headers.
#include "psplitfilter.h"

#include <dvdmedia.h>
#include <mmreg.h>
#include <string.h>
#include <uuids.h>

namespace
{

// The MPEG2VIDEOINFO block with a 12-byte sequence header (and 8 more zero bytes) in place of its one-DWORD
// dwSequenceHeader.
const int kSequenceBytes = 20;
const int kMpeg2VideoInfoBytes = (int)(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + kSequenceBytes);
static_assert(sizeof(VIDEOINFOHEADER2) == 112, "VIDEOINFOHEADER2 as the decoders read it");
static_assert(kMpeg2VideoInfoBytes == 152, "the video format block");
static_assert(sizeof(MPEG1WAVEFORMAT) == 40, "the MPEG audio format block");
static_assert(sizeof(WAVEFORMATEX) == 18, "the PES audio format block");

// 704 x 480, 4:3, 29.97 Hz, 3998800 bit/s: the figures of the block above.
const BYTE kSequenceHeader[12] = {0x00, 0x00, 0x01, 0xB3, 0x2C, 0x01, 0xE0, 0x24, 0x09, 0xC3, 0x63, 0x80};

// Audio sample sizes: a fixed 51200 bytes for MPEG audio frames, variable (size 1) for whole PES packets.
const ULONG kMpegAudioSampleSize = 51200;
const ULONG kVideoSampleSize = 2048;

// The wave format tag of AC-3 audio.
const WORD kWaveFormatAc3 = 0x2000;

} // namespace

HRESULT PsSplitVideoType(int position, DsMediaType* mt)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    mt->Clear();
    mt->SetType(MEDIATYPE_Video);
    mt->SetSubtype(MEDIASUBTYPE_MPEG2_VIDEO);
    mt->SetFormatType(FORMAT_MPEG2Video);
    mt->SetTemporalCompression(false);
    mt->SetSampleSize(kVideoSampleSize);
    MPEG2VIDEOINFO* info = reinterpret_cast<MPEG2VIDEOINFO*>(mt->AllocFormatBuffer(kMpeg2VideoInfoBytes));
    if (!info)
        return E_OUTOFMEMORY;
    VIDEOINFOHEADER2& hdr = info->hdr;
    SetRect(&hdr.rcSource, 0, 0, 704, 480);
    hdr.dwBitRate = 3998800;
    hdr.AvgTimePerFrame = 333667;
    hdr.dwPictAspectRatioX = 704;
    hdr.dwPictAspectRatioY = 480;
    hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    hdr.bmiHeader.biWidth = 704;
    hdr.bmiHeader.biHeight = 480;
    hdr.bmiHeader.biXPelsPerMeter = 2000;
    hdr.bmiHeader.biYPelsPerMeter = 53031;
    info->dwStartTimeCode = 7209033;
    info->cbSequenceHeader = sizeof(kSequenceHeader);
    info->dwProfile = 2;
    info->dwLevel = 2;
    memcpy(info->dwSequenceHeader, kSequenceHeader, sizeof(kSequenceHeader));
    return S_OK;
}

HRESULT PsSplitAudioType(int position, int rate, DsMediaType* mt)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 1)
        return VFW_S_NO_MORE_ITEMS;
    mt->Clear();
    mt->SetFormatType(FORMAT_WaveFormatEx);
    if (position == 0) {
        mt->SetType(MEDIATYPE_Audio);
        mt->SetSubtype(MEDIASUBTYPE_MPEG1AudioPayload);
        mt->SetSampleSize(kMpegAudioSampleSize);
        MPEG1WAVEFORMAT* wf = reinterpret_cast<MPEG1WAVEFORMAT*>(mt->AllocFormatBuffer(sizeof(MPEG1WAVEFORMAT)));
        if (!wf)
            return E_OUTOFMEMORY;
        wf->wfx.wFormatTag = WAVE_FORMAT_MPEG;
        wf->wfx.nChannels = 2;
        wf->wfx.nSamplesPerSec = (DWORD)rate;
        wf->wfx.nAvgBytesPerSec = 1400;
        wf->wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
        wf->fwHeadLayer = ACM_MPEG_LAYER2;
        wf->dwHeadBitrate = 11200;
        return S_OK;
    }
    // Whole PES packets for a decoder that reads the packet headers itself.
    mt->SetType(MEDIATYPE_MPEG2_PES);
    mt->SetSubtype(MEDIASUBTYPE_MPEG2_AUDIO);
    mt->SetVariableSize();
    mt->lSampleSize = 1;
    WAVEFORMATEX* wf = reinterpret_cast<WAVEFORMATEX*>(mt->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    if (!wf)
        return E_OUTOFMEMORY;
    wf->wFormatTag = WAVE_FORMAT_PCM;
    wf->nChannels = 2;
    wf->nSamplesPerSec = (DWORD)rate;
    wf->nAvgBytesPerSec = 176400;
    wf->nBlockAlign = 4;
    wf->wBitsPerSample = 16;
    wf->cbSize = 0;
    return S_OK;
}

HRESULT PsSplitAc3Type(int position, DsMediaType* mt)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    mt->Clear();
    mt->SetType(MEDIATYPE_Audio);
    mt->SetSubtype(MEDIASUBTYPE_DOLBY_AC3);
    mt->SetFormatType(FORMAT_WaveFormatEx);
    mt->SetVariableSize();
    WAVEFORMATEX* wf = reinterpret_cast<WAVEFORMATEX*>(mt->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    if (!wf)
        return E_OUTOFMEMORY;
    // AC-3 as DVDs carry it: 48 kHz, two channels, 192 kbit/s.
    wf->wFormatTag = kWaveFormatAc3;
    wf->nChannels = 2;
    wf->nSamplesPerSec = 48000;
    wf->nAvgBytesPerSec = 24000;
    wf->nBlockAlign = 1;
    return S_OK;
}

namespace
{

// The frame time of each frame-rate code of the sequence header (1..8), 100 ns units.
const REFERENCE_TIME kFrameTimes[9] = {333667, 417083, 416667, 400000, 333667,
                                       333333, 200000, 166833, 166667};

} // namespace

HRESULT PsSplitMpeg1VideoType(int position, const Mpeg1StreamInfo& info, DsMediaType* mt)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    // A stream that was not probed (pushed from upstream) is announced at the video-CD size; the decoder
    // reads the stream's own sequence header.
    const int width = info.hasVideo ? info.width : 352;
    const int height = info.hasVideo ? info.height : 240;
    const int rateCode = info.hasVideo ? info.frameRateCode : 4;
    const int headerLength = info.hasVideo ? info.sequenceHeaderLength : 0;
    mt->Clear();
    mt->SetType(MEDIATYPE_Video);
    mt->SetSubtype(MEDIASUBTYPE_MPEG1Payload);
    mt->SetFormatType(FORMAT_MPEGVideo);
    mt->SetTemporalCompression(false);
    mt->SetSampleSize(kVideoSampleSize);
    const ULONG bytes =
        (ULONG)(offsetof(MPEG1VIDEOINFO, bSequenceHeader) + (headerLength > 0 ? headerLength : 1));
    MPEG1VIDEOINFO* v = reinterpret_cast<MPEG1VIDEOINFO*>(mt->AllocFormatBuffer(bytes));
    if (!v)
        return E_OUTOFMEMORY;
    memset(v, 0, bytes);
    SetRect(&v->hdr.rcSource, 0, 0, width, height);
    v->hdr.rcTarget = v->hdr.rcSource;
    v->hdr.dwBitRate = (DWORD)info.videoBitRate;
    v->hdr.AvgTimePerFrame = kFrameTimes[rateCode >= 1 && rateCode <= 8 ? rateCode : 0];
    v->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    v->hdr.bmiHeader.biWidth = width;
    v->hdr.bmiHeader.biHeight = height;
    v->cbSequenceHeader = (DWORD)headerLength;
    if (headerLength > 0)
        memcpy(v->bSequenceHeader, info.sequenceHeader, (size_t)headerLength);
    return S_OK;
}

HRESULT PsSplitMpeg1AudioType(int position, const Mpeg1StreamInfo& info, DsMediaType* mt)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    mt->Clear();
    mt->SetType(MEDIATYPE_Audio);
    mt->SetSubtype(MEDIASUBTYPE_MPEG1AudioPayload);
    mt->SetFormatType(FORMAT_WaveFormatEx);
    mt->SetSampleSize(kMpegAudioSampleSize);
    MPEG1WAVEFORMAT* wf = reinterpret_cast<MPEG1WAVEFORMAT*>(mt->AllocFormatBuffer(sizeof(MPEG1WAVEFORMAT)));
    if (!wf)
        return E_OUTOFMEMORY;
    memset(wf, 0, sizeof(*wf));
    // Without a frame header read (a pushed stream), the video-CD's 44.1 kHz stereo Layer II at 224 kbit/s.
    const bool known = info.hasAudio;
    const int layer = known ? info.audioLayer : 2;
    const int channels = known ? info.audioChannels : 2;
    const int bitRate = known ? info.audioBitRate : 224000;
    wf->wfx.wFormatTag = WAVE_FORMAT_MPEG;
    wf->wfx.nChannels = (WORD)channels;
    wf->wfx.nSamplesPerSec = (DWORD)(known ? info.audioRate : 44100);
    wf->wfx.nAvgBytesPerSec = (DWORD)(bitRate / 8);
    wf->wfx.nBlockAlign = 1;
    wf->wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
    wf->fwHeadLayer = layer == 1 ? ACM_MPEG_LAYER1 : layer == 3 ? ACM_MPEG_LAYER3 : ACM_MPEG_LAYER2;
    wf->dwHeadBitrate = (DWORD)bitRate;
    wf->fwHeadMode = channels == 1 ? ACM_MPEG_SINGLECHANNEL : ACM_MPEG_STEREO;
    wf->fwHeadFlags = ACM_MPEG_ID_MPEG1;
    return S_OK;
}
