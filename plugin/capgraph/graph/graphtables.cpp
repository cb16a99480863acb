// The filters the plug-in's graphs are made of and the kinds of both graph classes, as const data read by
// FilterGraphBase::BuildRow.
#include <initguid.h>

#include "capgraph/filtergraph.h"
#include "pesjoin/ipesjoin.h"

namespace
{

// The class identifiers are spelled out here: several of these filters belong to other vendors, and the
// SDK's import library lacks some of the system ones.
DEFINE_GUID(kClsidAudioEncoder, 0x1dc68880, 0x46f1, 0x11d4, 0x82, 0x3f, 0x00, 0x80, 0xc8, 0xde, 0x27, 0x03);
DEFINE_GUID(kClsidMux, 0x6cea8780, 0x71d1, 0x11d4, 0x8b, 0x30, 0x00, 0xd0, 0xb7, 0x13, 0xef, 0xb2);
DEFINE_GUID(kClsidPsSplitter, 0xd14931c0, 0x373f, 0x11d5, 0x98, 0xde, 0x00, 0x04, 0x5a, 0x07, 0xee, 0x0e);
DEFINE_GUID(kClsidNullDest, 0xd0f78f00, 0x3b13, 0x11d5, 0x98, 0xde, 0x00, 0x04, 0x5a, 0x07, 0xee, 0x0e);
DEFINE_GUID(kClsidUsbSource, 0x76001800, 0x5325, 0x11d4, 0x89, 0x4b, 0x00, 0x10, 0xa4, 0xec, 0xdc, 0x5e);
DEFINE_GUID(kClsidAudioSource, 0xaf0a94a1, 0x8b14, 0x11d4, 0xad, 0xa9, 0x00, 0x50, 0xda, 0x4d, 0xe9, 0xdd);
DEFINE_GUID(kClsidUsbSink, 0x14cac661, 0x590c, 0x11d4, 0x82, 0x3f, 0x00, 0x80, 0xc8, 0xde, 0x27, 0x03);
DEFINE_GUID(kClsidPcmDelay, 0xe8dee1c0, 0x5817, 0x11d4, 0x82, 0x3f, 0x00, 0x80, 0xc8, 0xde, 0x27, 0x03);
DEFINE_GUID(kClsidKestralSplitter, 0x59b41165, 0xf483, 0x11cf, 0xa6, 0x6b, 0x00, 0xaa, 0x00, 0xbf, 0x96, 0xaa);
DEFINE_GUID(kClsidVideoDecoder, 0x9bc1b781, 0x85e3, 0x11d2, 0x98, 0xd0, 0x00, 0x80, 0xc8, 0x4e, 0x9c, 0x39);
// Differs from the video decoder's identifier only in the last digit of the first word (…b780
// against …b781), so a slip here would put the wrong decoder in the graph and still compile.
DEFINE_GUID(kClsidAudioDecoder, 0x9bc1b780, 0x85e3, 0x11d2, 0x98, 0xd0, 0x00, 0x80, 0xc8, 0x4e, 0x9c, 0x39);
DEFINE_GUID(kClsidOverlayMixer2, 0xa0025e90, 0xe45b, 0x11d1, 0xab, 0xe9, 0x00, 0xa0, 0xc9, 0x05, 0xf3, 0x75);
DEFINE_GUID(kClsidVideoRenderer, 0x70e102b0, 0x5556, 0x11ce, 0x97, 0xc0, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a);
DEFINE_GUID(kClsidDSoundRenderer, 0x79376820, 0x07d0, 0x11cf, 0xa2, 0x4d, 0x00, 0x20, 0xaf, 0xd7, 0x97, 0x67);
DEFINE_GUID(kClsidFileSource, 0x701722e0, 0x8ae3, 0x11ce, 0xa8, 0x5c, 0x00, 0xaa, 0x00, 0x2f, 0xea, 0xb5);
DEFINE_GUID(kClsidMpeg2Splitter, 0x3ae86b20, 0x7be8, 0x11d1, 0xab, 0xe6, 0x00, 0xa0, 0xc9, 0x05, 0xf3, 0x75);
DEFINE_GUID(kClsidMpeg1Splitter, 0x336475d0, 0x942a, 0x11ce, 0xa8, 0x70, 0x00, 0xaa, 0x00, 0x2f, 0xea, 0xb5);
DEFINE_GUID(kClsidMpegVideoDecoder, 0xfeb50740, 0x7bef, 0x11ce, 0x9b, 0xd9, 0x00, 0x00, 0xe2, 0x02, 0x59, 0x9c);

// These four name device categories, not filter classes. A category may hold several devices, so
// the catalogue pairs each with a text that the device's friendly name must contain. DEFINE_GUID
// sets aside storage only because initguid.h is included first; without it these lines would be
// mere declarations and the link would fail.
DEFINE_GUID(kCategoryVideoInput, 0x860bb310, 0x5d01, 0x11d0, 0xbd, 0x3b, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86);
// The crossbar, tuner and TV audio categories differ only in the last digit of the first word: 1,
// 0 and 2.
DEFINE_GUID(kCategoryCrossbar, 0xa799a801, 0xa46d, 0x11d0, 0xa1, 0x8c, 0x00, 0xa0, 0x24, 0x01, 0xdc, 0xd4);
DEFINE_GUID(kCategoryTvTuner, 0xa799a800, 0xa46d, 0x11d0, 0xa1, 0x8c, 0x00, 0xa0, 0x24, 0x01, 0xdc, 0xd4);
DEFINE_GUID(kCategoryTvAudio, 0xa799a802, 0xa46d, 0x11d0, 0xa1, 0x8c, 0x00, 0xa0, 0x24, 0x01, 0xdc, 0xd4);

} // namespace

// The entries must stand in the order of GraphFilterSlot, because the table is indexed by slot. A
// row left out in the middle still compiles: the later ones move up by one and the last entry
// becomes all zero. For GFS_DEVICE entries the name is also the text looked for in the device's
// friendly name, so changing it changes which device is found; for GFS_CLASS entries it only names
// the filter in the graph.
const GraphFilterInfo kGraphFilters[GF_COUNT] = {
    {GF_CAPTURE, "Quarlon 5840 PCI Capture", GFS_DEVICE, &kCategoryVideoInput},
    {GF_CROSSBAR, "Quarlon 5840 PCI CrossBar", GFS_DEVICE, &kCategoryCrossbar},
    {GF_TUNER, "Quarlon 5840 PCI TvTuner", GFS_DEVICE, &kCategoryTvTuner},
    {GF_TVAUDIO, "Quarlon 5840 PCI TvAudio", GFS_DEVICE, &kCategoryTvAudio},
    {GF_AUDIO_ENCODER, "Quarlon MPEG Audio Compressor", GFS_CLASS, &kClsidAudioEncoder},
    {GF_MUX, "Quar Lon MPEG2 Multiplexor", GFS_CLASS, &kClsidMux},
    {GF_PS_SPLITTER, "Quar Lon Experimental Splitter", GFS_CLASS, &kClsidPsSplitter},
    {GF_NULL_DEST, "Quar Lon Null Destination", GFS_CLASS, &kClsidNullDest},
    {GF_USB_SOURCE, "Quarlon USB Video Source", GFS_CLASS, &kClsidUsbSource},
    {GF_AUDIO_SOURCE, "Quarlon Audio Source", GFS_CLASS, &kClsidAudioSource},
    {GF_USB_SINK, "Quarlon USB Video Sink", GFS_CLASS, &kClsidUsbSink},
    {GF_PCM_DELAY, "Quarlon PCM Delay Filter", GFS_CLASS, &kClsidPcmDelay},
    {GF_KESTRAL_SPLITTER, "Kestral MPEG2 Splitter", GFS_CLASS, &kClsidKestralSplitter},
    {GF_VIDEO_DECODER, "Cyberlink Video/SP Decoder", GFS_CLASS, &kClsidVideoDecoder},
    {GF_AUDIO_DECODER, "Cyberlink Audio Decoder", GFS_CLASS, &kClsidAudioDecoder},
    {GF_OVERLAY_MIXER, "Overlay Mixer2", GFS_CLASS, &kClsidOverlayMixer2},
    {GF_VIDEO_RENDERER, "Video Renderer", GFS_CLASS, &kClsidVideoRenderer},
    {GF_SOUND_RENDERER, "Default DirectSound Device", GFS_CLASS, &kClsidDSoundRenderer},
    {GF_FILE_SOURCE, "File Source (Async.)", GFS_CLASS, &kClsidFileSource},
    {GF_MPEG2_SPLITTER, "MPEG-2 Splitter", GFS_CLASS, &kClsidMpeg2Splitter},
    {GF_MPEG1_SPLITTER, "MPEG-I Stream Splitter", GFS_CLASS, &kClsidMpeg1Splitter},
    {GF_MPEG_VIDEO_DECODER, "MPEG Video Decoder", GFS_CLASS, &kClsidMpegVideoDecoder},
};

namespace
{

// For true arrays only: given a pointer it would still compile and divide the pointer's size by
// the element's. The cast gives the int that the count fields of GraphKindRow hold.
#define COUNT(a) ((int)(sizeof(a) / sizeof((a)[0])))

// ---- the encoder card ----

const GraphFilterSlot kPciPreviewFilters[] = {GF_CAPTURE, GF_CROSSBAR, GF_TUNER, GF_TVAUDIO, GF_OVERLAY_MIXER,
                                              GF_VIDEO_RENDERER};
// Pin names must match the filter's own exactly, case and spaces included, since FindPin compares
// whole names. The crossbar, tuner and TV audio devices join the graph but have no connection
// listed here.
const GraphLinkRow kPciPreviewLinks[] = {
    {GF_CAPTURE, "Preview", GF_OVERLAY_MIXER, "Input0", GL_ALWAYS},
    {GF_OVERLAY_MIXER, "Output", GF_VIDEO_RENDERER, "Input", GL_ALWAYS},
};

// The preview's six filters plus the audio encoder, the multiplexer and the null sink. The row has
// no abort codes, so a filter that cannot be added does not end the build; the caller has to look
// at Filter() and the link results.
const GraphFilterSlot kPciCaptureFilters[] = {GF_CAPTURE,       GF_CROSSBAR, GF_TUNER,     GF_TVAUDIO,
                                              GF_AUDIO_ENCODER, GF_MUX,      GF_NULL_DEST, GF_OVERLAY_MIXER,
                                              GF_VIDEO_RENDERER};
// Rows run from source to sink, as a DirectShow transform filter generally offers no output type
// until its input is connected: the encoder's "XForm In" therefore comes before its "XForm Out".
// Video reaches the multiplexer straight from the card, only the sound passes an encoder. The last
// two rows are the preview's, so the picture stays visible during a capture.
const GraphLinkRow kPciCaptureLinks[] = {
    {GF_CAPTURE, "Capture", GF_MUX, "Video", GL_ALWAYS},
    {GF_CAPTURE, "Audio Out", GF_AUDIO_ENCODER, "XForm In", GL_ALWAYS},
    {GF_AUDIO_ENCODER, "XForm Out", GF_MUX, "Audio", GL_ALWAYS},
    {GF_MUX, "Output", GF_NULL_DEST, "Input", GL_ALWAYS},
    {GF_CAPTURE, "Preview", GF_OVERLAY_MIXER, "Input0", GL_ALWAYS},
    {GF_OVERLAY_MIXER, "Output", GF_VIDEO_RENDERER, "Input", GL_ALWAYS},
};

// Playback through the outside decoders: the MPEG-2 splitter first, the MPEG-1 splitter when it refuses
// the file. Only the MPEG-2 branch has the overlay mixer between decoder and renderer.
const GraphFilterSlot kPciPlayFilters[] = {GF_FILE_SOURCE,    GF_MPEG2_SPLITTER, GF_MPEG1_SPLITTER,
                                           GF_VIDEO_DECODER,  GF_AUDIO_DECODER,  GF_OVERLAY_MIXER,
                                           GF_VIDEO_RENDERER, GF_SOUND_RENDERER};
// The first row must remain the MPEG-2 splitter's input, because the outcome of the kind's first
// connection decides the branch. If it connects, the four GL_IF_PRIMARY rows and the last row
// follow; if it fails, the four GL_IF_NOT_PRIMARY rows and the last. Either way six of the ten are
// tried. The sound renderer's row comes last since both branches feed the same audio decoder. Ten
// is the longest list here; FilterGraphBase has room for 16 results.
const GraphLinkRow kPciPlayLinks[] = {
    {GF_FILE_SOURCE, "Output", GF_MPEG2_SPLITTER, "Input", GL_ALWAYS},
    {GF_MPEG2_SPLITTER, "Video", GF_VIDEO_DECODER, "Video In", GL_IF_PRIMARY},
    {GF_VIDEO_DECODER, "Video Out", GF_OVERLAY_MIXER, "Input0", GL_IF_PRIMARY},
    {GF_OVERLAY_MIXER, "Output", GF_VIDEO_RENDERER, "Input", GL_IF_PRIMARY},
    {GF_MPEG2_SPLITTER, "Audio", GF_AUDIO_DECODER, "Audio In", GL_IF_PRIMARY},
    {GF_FILE_SOURCE, "Output", GF_MPEG1_SPLITTER, "Input", GL_IF_NOT_PRIMARY},
    {GF_MPEG1_SPLITTER, "Video", GF_VIDEO_DECODER, "Video In", GL_IF_NOT_PRIMARY},
    {GF_VIDEO_DECODER, "Video Out", GF_VIDEO_RENDERER, "Input", GL_IF_NOT_PRIMARY},
    {GF_MPEG1_SPLITTER, "Audio", GF_AUDIO_DECODER, "Audio In", GL_IF_NOT_PRIMARY},
    {GF_AUDIO_DECODER, "Audio Out", GF_SOUND_RENDERER, "Audio Input pin (rendered)", GL_ALWAYS},
};

// The capture device serves as the decoder here. There is no sound renderer, as the sound goes
// back to the card too.
const GraphFilterSlot kPciHwPlayFilters[] = {GF_FILE_SOURCE, GF_KESTRAL_SPLITTER, GF_AUDIO_DECODER,
                                             GF_CAPTURE,     GF_OVERLAY_MIXER,    GF_VIDEO_RENDERER};
// Compressed video enters the capture device at "MPEG Video In" and leaves it at "Video Out" for
// the mixer, while the sound is decoded outside first and then handed to "Audio Render". There is
// no second splitter to fall back on.
const GraphLinkRow kPciHwPlayLinks[] = {
    {GF_FILE_SOURCE, "Output", GF_KESTRAL_SPLITTER, "Input", GL_ALWAYS},
    {GF_KESTRAL_SPLITTER, "Video", GF_CAPTURE, "MPEG Video In", GL_ALWAYS},
    {GF_KESTRAL_SPLITTER, "Audio", GF_AUDIO_DECODER, "Audio In", GL_ALWAYS},
    {GF_AUDIO_DECODER, "Audio Out", GF_CAPTURE, "Audio Render", GL_ALWAYS},
    {GF_CAPTURE, "Video Out", GF_OVERLAY_MIXER, "Input0", GL_ALWAYS},
    {GF_OVERLAY_MIXER, "Output", GF_VIDEO_RENDERER, "Input", GL_ALWAYS},
};

// Shared by the card's kinds 4 and 7, so a change here affects both. Each branch has its own video
// decoder.
const GraphFilterSlot kPciVideoPlayFilters[] = {GF_FILE_SOURCE,        GF_MPEG2_SPLITTER, GF_MPEG1_SPLITTER,
                                                GF_VIDEO_DECODER,      GF_MPEG_VIDEO_DECODER,
                                                GF_OVERLAY_MIXER,      GF_VIDEO_RENDERER};
// The splitters' audio pins are left unconnected. The first row decides the branch as in
// kPciPlayLinks, with four of the seven rows tried in either case. The MPEG-1 branch uses the
// system's decoder and goes to the renderer without the overlay mixer.
const GraphLinkRow kPciVideoPlayLinks[] = {
    {GF_FILE_SOURCE, "Output", GF_MPEG2_SPLITTER, "Input", GL_ALWAYS},
    {GF_MPEG2_SPLITTER, "Video", GF_VIDEO_DECODER, "Video In", GL_IF_PRIMARY},
    {GF_VIDEO_DECODER, "Video Out", GF_OVERLAY_MIXER, "Input0", GL_IF_PRIMARY},
    {GF_OVERLAY_MIXER, "Output", GF_VIDEO_RENDERER, "Input", GL_IF_PRIMARY},
    {GF_FILE_SOURCE, "Output", GF_MPEG1_SPLITTER, "Input", GL_IF_NOT_PRIMARY},
    {GF_MPEG1_SPLITTER, "Video", GF_MPEG_VIDEO_DECODER, "Input", GL_IF_NOT_PRIMARY},
    {GF_MPEG_VIDEO_DECODER, "Output", GF_VIDEO_RENDERER, "Input", GL_IF_NOT_PRIMARY},
};

// Devices only, with no connections, which is why its row uses ROW_NOLINKS.
const GraphFilterSlot kPciDeviceFilters[] = {GF_CAPTURE, GF_CROSSBAR, GF_TUNER, GF_TVAUDIO};

// ---- the USB capture device ----

const GraphFilterSlot kUsbPreviewFilters[] = {GF_USB_SOURCE,     GF_AUDIO_SOURCE,   GF_AUDIO_ENCODER,
                                              GF_MUX,            GF_PS_SPLITTER,    GF_VIDEO_DECODER,
                                              GF_AUDIO_DECODER,  GF_OVERLAY_MIXER,  GF_VIDEO_RENDERER,
                                              GF_SOUND_RENDERER};
// Read in step with the filter list: the 2 belongs to entry 0, the USB source, and becomes Build's
// answer when that filter cannot be added. All others may be missing. New codes should avoid 0,
// which means go on, and 1, which is the answer of a completed build.
const int kUsbPreviewAborts[] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// A row stores the number of filters but not of abort codes, so a shorter array would be read past
// its end. This checks the length only: when filters are reordered, their codes must be moved by
// hand.
static_assert(sizeof(kUsbPreviewAborts) / sizeof(int) == sizeof(kUsbPreviewFilters) / sizeof(GraphFilterSlot),
              "one abort code per filter");
// The preview shows the stream after multiplexing: video and encoded sound are joined, split again
// by the program-stream splitter and then decoded.
const GraphLinkRow kUsbPreviewLinks[] = {
    {GF_USB_SOURCE, "Source", GF_MUX, "Video", GL_ALWAYS},
    {GF_AUDIO_SOURCE, "Wave stream", GF_AUDIO_ENCODER, "XForm In", GL_ALWAYS},
    {GF_AUDIO_ENCODER, "XForm Out", GF_MUX, "Audio", GL_ALWAYS},
    {GF_MUX, "Output", GF_PS_SPLITTER, "Input", GL_ALWAYS},
    {GF_PS_SPLITTER, "Video", GF_VIDEO_DECODER, "Video In", GL_ALWAYS},
    {GF_PS_SPLITTER, "Audio", GF_AUDIO_DECODER, "Audio In", GL_ALWAYS},
    {GF_VIDEO_DECODER, "Video Out", GF_OVERLAY_MIXER, "Input0", GL_ALWAYS},
    {GF_OVERLAY_MIXER, "Output", GF_VIDEO_RENDERER, "Input", GL_ALWAYS},
    {GF_AUDIO_DECODER, "Audio Out", GF_SOUND_RENDERER, "Audio Input pin (rendered)", GL_ALWAYS},
};

// The USB preview's filters from the splitter onwards, with a file source in front.
const GraphFilterSlot kUsbPlayFilters[] = {GF_FILE_SOURCE,   GF_PS_SPLITTER,    GF_VIDEO_DECODER, GF_AUDIO_DECODER,
                                           GF_OVERLAY_MIXER, GF_VIDEO_RENDERER, GF_SOUND_RENDERER};
const GraphLinkRow kUsbPlayLinks[] = {
    {GF_FILE_SOURCE, "Output", GF_PS_SPLITTER, "Input", GL_ALWAYS},
    {GF_PS_SPLITTER, "Video", GF_VIDEO_DECODER, "Video In", GL_ALWAYS},
    {GF_PS_SPLITTER, "Audio", GF_AUDIO_DECODER, "Audio In", GL_ALWAYS},
    {GF_VIDEO_DECODER, "Video Out", GF_OVERLAY_MIXER, "Input0", GL_ALWAYS},
    {GF_OVERLAY_MIXER, "Output", GF_VIDEO_RENDERER, "Input", GL_ALWAYS},
    {GF_AUDIO_DECODER, "Audio Out", GF_SOUND_RENDERER, "Audio Input pin (rendered)", GL_ALWAYS},
};

const GraphFilterSlot kUsbSinkPlayFilters[] = {GF_FILE_SOURCE,   GF_PS_SPLITTER, GF_USB_SINK,
                                               GF_AUDIO_DECODER, GF_PCM_DELAY,   GF_SOUND_RENDERER};
// The 3 stands at index 2, the USB sink's place in the filter list.
const int kUsbSinkPlayAborts[] = {0, 0, 3, 0, 0, 0};
static_assert(sizeof(kUsbSinkPlayAborts) / sizeof(int) == sizeof(kUsbSinkPlayFilters) / sizeof(GraphFilterSlot),
              "one abort code per filter");
// Video goes to the sink still compressed, with no decoder or renderer; the sound is decoded and
// passes the delay filter before the sound renderer.
const GraphLinkRow kUsbSinkPlayLinks[] = {
    {GF_FILE_SOURCE, "Output", GF_PS_SPLITTER, "Input", GL_ALWAYS},
    {GF_PS_SPLITTER, "Video", GF_USB_SINK, "In", GL_ALWAYS},
    {GF_PS_SPLITTER, "Audio", GF_AUDIO_DECODER, "Audio In", GL_ALWAYS},
    {GF_AUDIO_DECODER, "Audio Out", GF_PCM_DELAY, "XForm In", GL_ALWAYS},
    {GF_PCM_DELAY, "XForm Out", GF_SOUND_RENDERER, "Audio Input pin (rendered)", GL_ALWAYS},
};

const GraphFilterSlot kUsbVideoPlayFilters[] = {GF_FILE_SOURCE, GF_PS_SPLITTER, GF_VIDEO_DECODER, GF_OVERLAY_MIXER,
                                                GF_VIDEO_RENDERER};
// The splitter's "Audio" pin stays unconnected, so this shape is silent.
const GraphLinkRow kUsbVideoPlayLinks[] = {
    {GF_FILE_SOURCE, "Output", GF_PS_SPLITTER, "Input", GL_ALWAYS},
    {GF_PS_SPLITTER, "Video", GF_VIDEO_DECODER, "Video In", GL_ALWAYS},
    {GF_VIDEO_DECODER, "Video Out", GF_OVERLAY_MIXER, "Input0", GL_ALWAYS},
    {GF_OVERLAY_MIXER, "Output", GF_VIDEO_RENDERER, "Input", GL_ALWAYS},
};

// Kind 3 without its sound path. Its row carries no abort codes, so unlike kind 3 a missing USB
// sink does not end the build.
const GraphFilterSlot kUsbSinkOnlyFilters[] = {GF_FILE_SOURCE, GF_PS_SPLITTER, GF_USB_SINK};
const GraphLinkRow kUsbSinkOnlyLinks[] = {
    {GF_FILE_SOURCE, "Output", GF_PS_SPLITTER, "Input", GL_ALWAYS},
    {GF_PS_SPLITTER, "Video", GF_USB_SINK, "In", GL_ALWAYS},
};

// Pass filters and links as array names, since both are counted here; aborts may be nullptr. With
// the USB preview's arrays this gives 10 filters and 9 links.
#define ROW(kind, recorded, file, filters, aborts, links)                                                      \
    {                                                                                                        \
        kind, recorded, file, filters, aborts, COUNT(filters), links, COUNT(links)                           \
    }
// Needed because COUNT cannot take nullptr: indexing it does not compile.
#define ROW_NOLINKS(kind, recorded, file, filters)                                                             \
    {                                                                                                        \
        kind, recorded, file, filters, nullptr, COUNT(filters), nullptr, 0                                   \
    }

} // namespace

// Kind 5 has a row of its own, empty, so that a search finds it and the kind can be recorded.
// Kinds 4 and 7 differ only in the file they load: the second, or the first with the second as
// substitute when the first is empty.
const GraphKindRow kPciGraphKinds[] = {
    ROW(0, 0, GFA_NONE, kPciPreviewFilters, nullptr, kPciPreviewLinks),
    ROW(1, 1, GFA_NONE, kPciCaptureFilters, nullptr, kPciCaptureLinks),
    ROW(2, 2, GFA_FIRST, kPciPlayFilters, nullptr, kPciPlayLinks),
    ROW(3, 3, GFA_FIRST, kPciHwPlayFilters, nullptr, kPciHwPlayLinks),
    ROW(4, 4, GFA_SECOND, kPciVideoPlayFilters, nullptr, kPciVideoPlayLinks),
    {5, 5, GFA_NONE, nullptr, nullptr, 0, nullptr, 0},
    ROW_NOLINKS(6, 6, GFA_NONE, kPciDeviceFilters),
    ROW(7, 7, GFA_FIRST_OR_SECOND, kPciVideoPlayFilters, nullptr, kPciVideoPlayLinks),
};
// Counted here because the header declares the array without a size, so sizeof cannot be used on
// it elsewhere.
const int kPciGraphKindCount = COUNT(kPciGraphKinds);

// The USB kinds 2 to 5 load no file into their file source.
const GraphKindRow kUsbGraphKinds[] = {
    ROW(0, 0, GFA_NONE, kUsbPreviewFilters, kUsbPreviewAborts, kUsbPreviewLinks),
    ROW(1, 0, GFA_NONE, kUsbPreviewFilters, kUsbPreviewAborts, kUsbPreviewLinks),
    ROW(2, 2, GFA_NONE, kUsbPlayFilters, nullptr, kUsbPlayLinks),
    ROW(3, 3, GFA_NONE, kUsbSinkPlayFilters, kUsbSinkPlayAborts, kUsbSinkPlayLinks),
    ROW(4, 4, GFA_NONE, kUsbVideoPlayFilters, nullptr, kUsbVideoPlayLinks),
    ROW(5, 5, GFA_NONE, kUsbSinkOnlyFilters, nullptr, kUsbSinkOnlyLinks),
};
// Six rows, of which the first two describe the same graph and both record 0: after a build,
// Kind() does not tell a request for 1 from one for 0.
const int kUsbGraphKindCount = COUNT(kUsbGraphKinds);

// Searches by the kind field, not by position, so rows may be reordered or have gaps. In the USB
// table kind 1 gives the second row, whose recordedKind is 0, and kind 7 gives null. The result
// points into the constant table and must not be freed.
const GraphKindRow* FindGraphKind(const GraphKindRow* rows, int count, int kind)
{
    // The first match wins should a kind appear twice, and with a count of 0 the rows are not
    // touched.
    for (int i = 0; i < count; i++)
        if (rows[i].kind == kind)
            return &rows[i];
    // Null means the kind is unknown, which differs from the card's kind 5: that one is found, but
    // lists nothing.
    return nullptr;
}
