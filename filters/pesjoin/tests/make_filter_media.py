#!/usr/bin/env python3
"""Makes the elementary streams the multiplexer filter's tests feed it, with ffmpeg: for each case an MPEG
video elementary stream and MPEG-1 Layer II audio that outlasts it by a second, as in a recording that is
stopped while both still flow.

usage: make_filter_media.py OUT_DIR
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_mux_streams as mux  # noqa: E402

# name: video (codec, size, rate, bit rate, gop, B pictures between references), audio (rate, bit rate,
# frames per sample). The names say the pack layout the filter is to choose.
CASES = {
    "mpeg2_2048": (("mpeg2video", "720x576", "25", "6M", 12, 2), (48000, "192k", 1)),
    "mpeg2_2324": (("mpeg2video", "480x576", "25", "2500k", 12, 2), (44100, "224k", 1)),
    "mpeg1": (("mpeg1video", "352x288", "25", "1150k", 15, 2), (44100, "224k", 1)),
}

# Short: the filter's own timing is what the tests look at; the loops' tests run the long streams.
mux.VIDEO_SECONDS = 3
mux.AUDIO_SECONDS = 4


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    out = sys.argv[1]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    for name, (video, audio) in CASES.items():
        vpath, apath = mux.make_inputs(out, name, video, audio)
        print("%s: %s (%d bytes), %s (%d bytes)" % (name, os.path.basename(vpath), os.path.getsize(vpath),
                                                   os.path.basename(apath), os.path.getsize(apath)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
