#!/usr/bin/env bash
# Makes the fuzz runner's valid inputs that come from outside programs (ffmpeg, ImageMagick), one folder per
# reader under DIR. Small inputs keep the cases fast. Made again only when this script changes.
set -euo pipefail
dir=${1:?usage: make_corpus.sh DIR}
stamp="$dir/.made-by-$(md5sum "$0" | cut -c1-12)"
[ -f "$stamp" ] && exit 0
rm -rf "$dir"
mkdir -p "$dir"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
src="-f lavfi -i testsrc=size=48x32:rate=25"

mkdir -p "$dir/mpaudio"
ff -f lavfi -i "sine=frequency=440:duration=0.1:sample_rate=44100" -ac 2 -c:a mp2 -b:a 128k \
   "$dir/mpaudio/ffmpeg-44k-stereo.mp2"
ff -f lavfi -i "sine=frequency=1000:duration=0.1:sample_rate=32000" -ac 1 -c:a mp2 -b:a 48k \
   "$dir/mpaudio/ffmpeg-32k-mono.mp2"

mkdir -p "$dir/mpvdec"
ff $src -frames:v 5 -c:v mpeg2video -g 4 -bf 2 -b:v 300k -f mpeg2video "$dir/mpvdec/ffmpeg-mpeg2-b.m2v"
ff $src -frames:v 4 -c:v mpeg2video -flags +ildct+ilme -top 1 -g 3 -bf 1 -f mpeg2video \
   "$dir/mpvdec/ffmpeg-mpeg2-interlaced.m2v"
ff $src -frames:v 4 -c:v mpeg1video -g 3 -bf 1 -f mpeg1video "$dir/mpvdec/ffmpeg-mpeg1.m1v"

# The multiplexer takes the same kinds of stream.
mkdir -p "$dir/muxaudio" "$dir/muxvideo"
cp "$dir"/mpaudio/*.mp2 "$dir/muxaudio/"
cp "$dir"/mpvdec/ffmpeg-mpeg2-b.m2v "$dir"/mpvdec/ffmpeg-mpeg1.m1v "$dir/muxvideo/"
ff -f lavfi -i testsrc=size=480x32:rate=25 -frames:v 3 -c:v mpeg2video -g 3 -f mpeg2video \
   "$dir/muxvideo/ffmpeg-mpeg2-480.m2v"

# The MPEG-1 splitter takes system streams of ffmpeg's packet shape, raw MPEG-1 video and raw MP2.
mkdir -p "$dir/mpeg1split"
ff $src -f lavfi -i "sine=frequency=440:duration=0.2:sample_rate=44100" -frames:v 4 -c:v mpeg1video -g 3 -bf 1 \
   -c:a mp2 -b:a 64k -f mpeg "$dir/mpeg1split/ffmpeg-system.mpg"
cp "$dir"/mpaudio/ffmpeg-44k-stereo.mp2 "$dir"/mpvdec/ffmpeg-mpeg1.m1v "$dir/mpeg1split/"

# Sequence headers (with their extensions) of another encoder, as header words would hold them: the stream up
# to its first group of pictures.
mkdir -p "$dir/mpvhdr"
for f in "$dir"/mpvdec/*.m?v; do
    python3 - "$f" "$dir/mpvhdr/$(basename "$f").hdr" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
end = data.find(b'\x00\x00\x01\xb8')
open(sys.argv[2], 'wb').write(data[:end if end > 0 else 64])
PY
done

# BMP files of every depth and header the readers meet, uncompressed unless the name says otherwise.
mkdir -p "$dir/bmp"
pic="-seed 3 -size 17x9 plasma:"
convert -size 13x7 gradient:red-blue -type bilevel BMP3:"$dir/bmp/im-1bit.bmp"
convert -size 13x7 gradient:red-blue -colors 16 -type palette -compress none BMP3:"$dir/bmp/im-4bit.bmp"
convert $pic -colors 60 -type palette -compress none BMP3:"$dir/bmp/im-8bit.bmp"
convert $pic -colors 60 -type palette -compress RLE BMP3:"$dir/bmp/im-8bit-rle.bmp"
convert $pic -type truecolor BMP3:"$dir/bmp/im-24bit.bmp"
convert $pic -type truecoloralpha -define bmp3:alpha=true BMP3:"$dir/bmp/im-32bit.bmp"
convert $pic -define bmp:subtype=RGB565 BMP:"$dir/bmp/im-16bit-565-v5header.bmp"
convert $pic -type truecolor BMP:"$dir/bmp/im-24bit-v5header.bmp"

# Skin files are BMP files of the same kinds.
mkdir -p "$dir/skin"
cp "$dir"/bmp/*.bmp "$dir/skin/"

touch "$stamp"
