#!/usr/bin/env bash
# Checks the still-image converters with the host's own readers: BMP files written by BmpTo24Bit and
# BmpWriteFile are read back by ImageMagick and checked byte by byte at the header offsets; JPEG files written
# by BmpToJpeg are decoded by djpeg, their segments compared with cjpeg's standard tables, and the decoded
# picture held within a PSNR bound of the original.
# Usage: check_stillimg.sh WINE_RUN STILLIMG_TOOL WORKDIR
set -euo pipefail
wine_run=$1
tool=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
cd "$work"

win() { printf 'Z:%s' "${1//\//\\}"; }
run_tool() { "$wine_run" "$tool" "$1" "$(win "$work/$2")" "$(win "$work/$3")" >/dev/null; }

# ---- BMP: every depth to 24 bits -----------------------------------------------------------------------------
convert rose: -monochrome BMP3:d1.bmp
convert rose: -colors 16 -type Palette BMP3:d4.bmp
convert rose: -compress none -type Palette BMP3:d8.bmp
convert rose: -define bmp:subtype=RGB565 BMP3:d16.bmp
convert rose: -type TrueColor BMP3:d24.bmp
convert rose: -alpha set -define bmp3:alpha=true BMP3:d32.bmp
for d in 1 4 8 16 24 32; do
    run_tool to24 "d$d.bmp" "o$d.bmp"
    python3 "$here/check_bmp.py" header "o$d.bmp" 70 46 24
    test "$(identify -format '%w %h' "o$d.bmp")" = "70 46"
    if [ "$d" = 16 ]; then
        # 5-6-5 fields are widened by a plain shift, so only the top bits agree with the reader's scaling.
        python3 "$here/check_bmp.py" rgb565 "d16.bmp" "o16.bmp"
    else
        # Pixel by pixel as ImageMagick reads both (the 32-bit source's fourth byte is not part of the colour).
        convert "d$d.bmp" -alpha off txt:- | tail -n +2 >"d$d.txt"
        convert "o$d.bmp" txt:- | tail -n +2 >"o$d.txt"
        cmp -s "d$d.txt" "o$d.txt" || { echo "FAIL: $d-bit conversion differs"; exit 1; }
    fi
done
echo "BMP conversions of 1, 4, 8, 16, 24 and 32 bits read back by ImageMagick: ok"

# ---- BMP writer ----------------------------------------------------------------------------------------------
for sizes in "8 37 5" "24 33 7" "1 19 3" "4 9 2"; do
    set -- $sizes
    "$wine_run" "$tool" writebmp "$1" "$2" "$3" "$(win "$work/w$1.bmp")" >/dev/null
    python3 "$here/check_bmp.py" header "W$1.BMP" "$2" "$3" "$1"
    test "$(identify -format '%w %h' "W$1.BMP")" = "$2 $3"
done
echo "BMP writer: headers at their offsets, read back by ImageMagick: ok"

# ---- JPEG -----------------------------------------------------------------------------------------------------
# name, minimum PSNR in dB of the decoded picture against the BMP, the PSNR of cjpeg -quality 75 on the same
# picture as measured with the reference tool (below), and how the picture is made. The reference figures are
# stored, not measured here: the cjpeg a machine has would move the bar with its version.
cjpeg_reference="libjpeg-turbo version 2.1.5"
pictures=(
    "rose768 41 45.6098 convert rose: -resize 768x576! -type TrueColor BMP3:rose768.bmp"
    "plasma768 31 32.4642 convert -seed 7 -size 768x576 plasma:fractal -type TrueColor BMP3:plasma768.bmp"
    "testsrc768 28 29.4504 ffmpeg -loglevel error -f lavfi -i testsrc2=size=768x576:rate=1 -frames:v 1 -pix_fmt bgr24 testsrc768.bmp"
    "bars720 33 34.6696 ffmpeg -loglevel error -f lavfi -i smptehdbars=size=720x480:rate=1 -frames:v 1 -pix_fmt bgr24 bars720.bmp"
    "mandel352 22.5 24.0873 ffmpeg -loglevel error -f lavfi -i mandelbrot=size=352x288:rate=1 -frames:v 1 -pix_fmt bgr24 mandel352.bmp"
    "rose70 26 27.5762 convert rose: -type TrueColor BMP3:rose70.bmp"
    "grad100 30.5 31.6342 convert -size 100x10 gradient:red-blue -type TrueColor BMP3:grad100.bmp"
    "odd17 27 28.908 convert rose: -crop 17x9+30+20 +repage -type TrueColor BMP3:odd17.bmp"
    "one1 50 52.902 convert -size 1x1 xc:#3080c0 -type TrueColor BMP3:one1.bmp"
    "grey768 49.5 51.2823 make_grey grey768"
)
# The vector kernels must give the plain kernels' bytes wherever the processor has their instructions; a
# level it lacks is not compared, and the check ends as skipped once everything else has passed.
has_level() { [ "$1" = plain ] || grep -qw "$1" /proc/cpuinfo; }
missing=""
# An 8-bit BMP with the identity grey palette, so that its indices are its grey levels.
make_grey() {
    convert rose: -resize 768x576! -colorspace Gray -depth 8 "pgm:$1.pgm"
    python3 "$here/check_bmp.py" greybmp "$1.pgm" "$1.bmp"
}
# The standard tables as cjpeg writes them: quality 50 keeps the example quantisation tables unscaled.
convert -size 16x16 xc:gray50 -type TrueColor BMP3:ref.bmp
cjpeg -baseline -quality 50 -outfile ref50.jpg ref.bmp
echo "cjpeg reference figures: $cjpeg_reference; this machine: $(cjpeg -version 2>&1 | head -n 1)"
for p in "${pictures[@]}"; do
    read -r name minpsnr refc75 cmd <<<"$p"
    $cmd
    run_tool tojpeg "$name.bmp" "$name.jpg"
    djpeg -outfile "$name.pnm" "$name.jpg"
    python3 "$here/check_jpeg.py" "$name.bmp" "$name.jpg" ref50.jpg
    psnr=$(compare -metric PSNR "$name.bmp" "$name.pnm" null: 2>&1 || true)
    cjpeg -baseline -quality 75 -outfile "$name.c75.jpg" "$name.bmp"
    djpeg -outfile "$name.c75.pnm" "$name.c75.jpg"
    c75=$(compare -metric PSNR "$name.bmp" "$name.c75.pnm" null: 2>&1 || true)
    printf '%-11s PSNR %-8s (bound %s; cjpeg -quality 75: %s stored, %s here)\n' "$name" "$psnr" "$minpsnr" \
        "$refc75" "$c75"
    python3 - "$psnr" "$minpsnr" "$refc75" <<'EOF'
import sys
def val(s):
    return float("inf") if s.strip() in ("inf", "0") else float(s.split()[0])
psnr, bound, ref = val(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
if psnr < bound:
    sys.exit("FAIL: PSNR %.2f below %.2f" % (psnr, bound))
# The fixed tables are half the example tables, as cjpeg's quality 75, with the same 4:2:0 sampling; the
# colour conversion's 7-bit factors cost up to about 3 dB on smooth colour pictures, nothing on grey ones.
if psnr < ref - 3.0:
    sys.exit("FAIL: PSNR %.2f more than 3 dB below the reference cjpeg's %.2f" % (psnr, ref))
EOF
    # Every kernel level writes the same bytes as BmpToJpeg; a level the processor has must run.
    for k in plain sse2 avx2; do
        rc=0
        "$wine_run" "$tool" kernels "$k" "$(win "$work/$name.bmp")" "$(win "$work/$name.$k.jpg")" || rc=$?
        if [ "$rc" = 3 ] && ! has_level "$k"; then
            case " $missing " in *" $k "*) ;; *) missing="$missing $k" ;; esac
            continue
        fi
        [ "$rc" = 0 ] || { echo "FAIL: the $k kernels did not run on $name (exit code $rc)"; exit 1; }
        cmp -s "$name.jpg" "$name.$k.jpg" || { echo "FAIL: $k kernels differ on $name"; exit 1; }
    done
done
echo "JPEG: decoded by djpeg within the PSNR bounds, segments and tables as written, kernels bit-exact: ok"
if [ -n "$missing" ]; then
    echo "SKIPPED: this processor lacks the instructions of the$missing kernels, which were not compared"
    exit 77
fi
