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

touch "$stamp"
