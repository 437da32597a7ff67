#!/usr/bin/env bash
# The installed program as a desktop starts it: install the build into a
# temporary prefix, check the files a desktop looks for, start the viewer from
# the Exec line of its menu entry under a virtual X server, open help with F1,
# hide the tool bar with Ctrl+T, leave with Alt+X and expect exit code 0.
#   install_test.sh BUILD/src/brisquel BUILD/src/brisquel-render
# KEEP=1 keeps the temporary folder (install tree, screenshots, logs).
set -u

bin=$1
build=$(cd "$(dirname "$bin")/.." && pwd)
fail() { echo "FAIL: $*"; exit 1; }

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 0; }
done

tmp=$(mktemp -d /tmp/brisquel-install.XXXXXX)
cleanup() {
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "${KEEP:-}" ] || rm -rf "$tmp"
}
trap cleanup EXIT

prefix=$tmp/usr
timeout 120 cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "cmake --install failed"; }

share=$prefix/share
desktop=$share/applications/org.example.Brisquel.desktop
for f in bin/brisquel bin/brisquel-render share/brisquel/Brisquel.hlp \
         share/applications/org.example.Brisquel.desktop share/metainfo/org.example.Brisquel.metainfo.xml; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/brisquel" ] || fail "bin/brisquel is not executable"

# Each icon is a PNG of the size its folder names (width and height from IHDR).
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }
for size in 32 48 64 128 256; do
    icon=$share/icons/hicolor/${size}x${size}/apps/brisquel.png
    [ -f "$icon" ] || fail "no ${size}x${size} icon"
    [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$icon is not a PNG"
    [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon"), not ${size}x${size}"
done

key() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
[ "$(key Icon)" = brisquel ] || fail "desktop entry names icon '$(key Icon)'"
mime=$(key MimeType)
for t in image/bmp image/x-bmp image/vnd.microsoft.icon image/x-icon image/wmf image/x-wmf; do
    case ";$mime" in *";$t;"*) ;; *) fail "desktop entry lacks MIME type $t" ;; esac
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
    timeout 60 appstreamcli validate --no-net "$share/metainfo/org.example.Brisquel.metainfo.xml" ||
        fail "appstreamcli validate"
fi

# The command a desktop runs: the Exec line without its field codes.
exec_line=$(key Exec | sed 's/ %[fFuUdDnNickvm]//g')
[ -n "$exec_line" ] || fail "desktop entry has no Exec line"
read -r -a command <<<"$exec_line"

# A working folder with one picture: the viewer starts where it is started.
mkdir -p "$tmp/home/pictures" "$tmp/xdg"
chmod 700 "$tmp/xdg"
printf 'BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xff\0' \
    >"$tmp/home/pictures/red.bmp"

# Our own X server on a free display it picks itself (-displayfd), so that
# parallel tests do not race for a number.
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
display=
for _ in $(seq 100); do
    [ -s "$tmp/display" ] && { display=:$(tr -d '\n' <"$tmp/display"); break; }
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$display" ] || { cat "$tmp/xvfb.log"; fail "the X server did not start"; }

export DISPLAY=$display XDG_RUNTIME_DIR=$tmp/xdg XDG_DATA_DIRS=$share:/usr/share HOME=$tmp/home
unset QT_QPA_PLATFORM QT_SCALE_FACTOR
# A sanitizer build is judged on its own tests; here only the exit code counts.
export ASAN_OPTIONS=detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}
cd "$tmp/home/pictures"
PATH=$prefix/bin:$PATH "${command[@]}" >"$tmp/viewer.log" 2>&1 &
pid=$!

# Waits up to $1 tenths of a second for a visible window titled exactly $2.
window() {
    local w
    for _ in $(seq "$1"); do
        w=$(xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | head -n 1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
viewer_log() { echo "--- viewer output:"; cat "$tmp/viewer.log"; }

main=$(window 150 "Picture Viewer") || { viewer_log; fail "the main window did not appear"; }
[ "$(readlink -f "/proc/$pid/exe")" = "$(readlink -f "$prefix/bin/brisquel")" ] ||
    fail "the desktop entry started $(readlink -f "/proc/$pid/exe"), not the installed program"
# No window manager runs: raise and focus by hand, as a click would.
focus() {
    xdotool windowraise "$1" 2>/dev/null
    xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
    sleep 0.3
}

focus "$main"
xdotool key F1
# The help file is found beside the installed program: its own title shows.
help=$(window 100 "Picture Viewer Help") || {
    viewer_log
    xdotool search --onlyvisible --name "Help" getwindowname %@ 2>/dev/null
    fail "F1 did not open the installed help file"
}

focus "$main"
shot() { import -silent -window root "$1" 2>/dev/null; }
have_import=0
command -v import >/dev/null && command -v compare >/dev/null && shot "$tmp/before.png" && have_import=1
xdotool key ctrl+t
sleep 0.7
kill -0 "$pid" 2>/dev/null || { viewer_log; fail "the viewer died on Ctrl+T"; }
if [ $have_import = 1 ]; then
    # The tool bar is gone, so the window's picture changes.
    shot "$tmp/after.png" || fail "no screenshot after Ctrl+T"
    diff=$(compare -metric AE "$tmp/before.png" "$tmp/after.png" null: 2>&1 | cut -d' ' -f1)
    [ "${diff%%.*}" -gt 0 ] 2>/dev/null || fail "Ctrl+T changed nothing on screen (difference '$diff')"
fi

focus "$main"
xdotool key alt+x
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    viewer_log
    fail "Alt+X did not end the program (help window open: $help)"
fi
wait "$pid"
rc=$?
pid=
[ $rc -eq 0 ] || { viewer_log; fail "the viewer exited with $rc"; }
echo "PASS: installed into $prefix, started from its desktop entry, F1, Ctrl+T, Alt+X, exit 0"
