#!/bin/bash
# brisquel-render: the viewer's readers and messages on the command line.
# Arguments: $1 the viewer (unused here), $2 brisquel-render.
set -u
render=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
fixtures=$(cd "$(dirname "$0")/fixtures/wmf" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Width and height of a PNG, from its header.
png_size() {
    local w h
    w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
    h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
    echo "${w}x${h}"
}

# expect_png NAME SIZE ARGS...: renders, must succeed with a PNG of SIZE.
expect_png() {
    local name=$1 size=$2
    shift 2
    rm -f out.png
    local text
    text=$(timeout 60 "$render" "$@" 2>/dev/null)
    local rc=$?
    [ $rc -eq 0 ] || { fail "$name: exit $rc ($text)"; return; }
    [ "$(head -c 8 out.png | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || { fail "$name: no PNG written"; return; }
    [ "$(png_size out.png)" = "$size" ] || fail "$name: size $(png_size out.png), expected $size"
}

# expect_error NAME MESSAGE ARGS...: must fail, printing MESSAGE.
expect_error() {
    local name=$1 message=$2
    shift 2
    local text
    text=$(timeout 10 "$render" "$@" 2>/dev/null)
    local rc=$?
    [ $rc -ne 0 ] || fail "$name: exit 0"
    [ $rc -ne 124 ] || fail "$name: did not finish"
    [ "$text" = "$message" ] || fail "$name: printed '$text', expected '$message'"
}

# --- pictures to read
cp "$fixtures/square.wmf" square.wmf
cp "$fixtures/square.wmf" Mixed.Wmf
cp "$fixtures/bare.wmf" bare.wmf
cp "$fixtures/text.wmf" text.wmf
# A 2 x 1 24-bit bitmap: red, blue.
printf 'BM\x3e\0\0\0\0\0\0\0\x36\0\0\0(\0\0\0\x02\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x08\0\0\0\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\0\0\xff\xff\0\0\0\0' > two.bmp
# A 1 x 1 icon, 32 bits with its AND mask.
printf '\0\0\x01\0\x01\0\x01\x01\0\0\x01\0\x20\0\x30\0\0\0\x16\0\0\0(\0\0\0\x01\0\0\0\x02\0\0\0\x01\0\x20\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x20\x40\x60\xff\0\0\0\0' > one.ico
# A metafile whose checksum does not match.
cp square.wmf badsum.wmf
printf '\x55' | dd of=badsum.wmf bs=1 seek=20 conv=notrunc 2>/dev/null
mkfifo pipe.bmp
mkdir folder.wmf

# --- metafiles: natural size (bounding box at 96 pixels per inch), zoom, --native, --raw
expect_png "metafile at its natural size" 96x96 square.wmf out.png
expect_png "metafile stretched" 300x40 square.wmf out.png --size 300x40
expect_png "metafile, --native" 96x96 square.wmf out.png --native
expect_png "extension in any case" 96x96 Mixed.Wmf out.png
expect_png "metafile with text" 96x96 text.wmf out.png
expect_error "bare metafile refused as the viewer refuses it" "Metafile is not valid" bare.wmf out.png
expect_png "bare metafile with --raw: its window extent" 200x100 --raw bare.wmf out.png
expect_error "wrong checksum" "Metafile is not valid" badsum.wmf out.png
# --- bitmaps and icons
expect_png "bitmap: its pixels" 2x1 two.bmp out.png
# A small file needs little memory (sanitizers reserve terabytes of address space: skipped).
if ! ldd "$render" 2>/dev/null | grep -q 'lib[at]san'; then
    (failures=0; ulimit -v 1500000; expect_png "a small file under a 1.5 GB memory cap" 2x1 two.bmp out.png; exit $failures) ||
        failures=$((failures + 1))
fi
expect_png "bitmap stretched on both axes" 5x7 two.bmp out.png --size 5x7
expect_png "icon: the system icon size" 32x32 one.ico out.png
expect_png "icon: the canvas grows, the icon does not" 64x48 one.ico out.png --size 64x48
expect_png "icon, --native: the entry's own size" 1x1 one.ico out.png --native
# Outside a desktop session the tool says nothing about a session it does not need.
rm -f out.png
noise=$(env -u XDG_RUNTIME_DIR -u WAYLAND_DISPLAY timeout 60 "$render" text.wmf out.png 2>&1 >/dev/null)
[ -z "$noise" ] || fail "text metafile without a session printed '$noise'"
# Written over a longer file, the picture is all that is left.
head -c 100000 /dev/zero > long.png
"$render" square.wmf long.png 2>/dev/null && "$render" square.wmf fresh.png 2>/dev/null
cmp -s long.png fresh.png || fail "a longer file written over is not the picture alone"
# --- the viewer's messages
expect_error "unknown extension" "Unknown picture file extension (.TXT)" notes.txt out.png
expect_error "extension longer than three" "Unknown picture file extension (.)" photo.jpeg out.png
expect_error "no extension" "Unknown picture file extension (.)" README out.png
expect_error "missing file" "Cannot open file missing.bmp" missing.bmp out.png
expect_error "a FIFO does not block" "Cannot open file pipe.bmp" pipe.bmp out.png
expect_error "a folder" "Cannot open file folder.wmf" folder.wmf out.png
printf 'XX not a bitmap' > notbmp.bmp
expect_error "bitmap without BM" "Bitmap image is not valid" notbmp.bmp out.png
# --- benchmark mode
for f in square.wmf text.wmf two.bmp; do
    out=$(timeout 60 "$render" --bench 3 "$f" 2>/dev/null)
    [[ "$out" =~ ^[0-9]+(\.[0-9]+)?\ ms$ ]] || fail "--bench 3 $f printed '$out'"
done
[ ! -e out.png ] || rm out.png
timeout 60 "$render" --bench 2 square.wmf >/dev/null 2>&1
[ ! -e out.png ] || fail "--bench wrote a file"
# --- usage errors
timeout 10 "$render" square.wmf >/dev/null 2>&1
[ $? -eq 2 ] || fail "missing output: not a usage error"
timeout 10 "$render" square.wmf out.png --size 0x5 >/dev/null 2>&1
[ $? -eq 2 ] || fail "bad size: not a usage error"

if [ $failures -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
