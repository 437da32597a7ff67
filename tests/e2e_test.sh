#!/bin/bash
# The real program under a virtual X server, driven by real X key events: the
# window "Picture Viewer" appears with its layout drawn, the About box and the
# help window open from their keys, and Alt+X ends the program with exit code 0.
# usage: e2e_test.sh BRISQUEL_BINARY [RENDER_TOOL]
set -u

bin=${1:?usage: e2e_test.sh BRISQUEL_BINARY}
for tool in xvfb-run xauth xdotool import convert timeout setsid; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: $tool is not installed (needed to run the viewer under Xvfb)"
        exit 0
    fi
done
[ -x "$bin" ] || { echo "FAIL: no program at $bin"; exit 1; }
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")

work=$(mktemp -d "${TMPDIR:-/tmp}/brisquel-e2e.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
mkdir "$work/pictures"
# A 2 x 2 bitmap, 24 bits (blue, white over red, green), so the folder lists something.
bmp=424d46000000000000003600000028000000020000000200000001001800000000001000000000000000000000000000000000000000
bmp+=0000ff00ff000000ff0000ffffff0000
printf "$(echo "$bmp" | sed 's/../\\x&/g')" > "$work/pictures/tiny.bmp"

cat > "$work/inside.sh" <<'EOF'
# Runs inside the X server: $1 program, $2 work folder.
set -u
bin=$1 work=$2
pid=
fail() {
    echo "FAIL: $*"
    [ -n "$pid" ] && kill -- "-$pid" 2>/dev/null
    sed 's/^/  program: /' "$work/program.log" 2>/dev/null
    exit 1
}
# Waits (up to $1 tenths of a second) until a window named $2 is shown; prints its id.
window() {
    local tries=$1 name=$2 id
    while [ "$tries" -gt 0 ]; do
        kill -0 "$pid" 2>/dev/null || return 1
        id=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1; tries=$((tries - 1))
    done
    return 1
}
gone() {
    local tries=50
    while [ "$tries" -gt 0 ]; do
        [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ] && return 0
        sleep 0.1; tries=$((tries - 1))
    done
    return 1
}
# Not blank: the pixels of the window's rectangle vary.
notBlank() {
    local sd
    import -window root -crop "$2" "$work/$1.png" 2>/dev/null || fail "no screenshot ($1)"
    sd=$(convert "$work/$1.png" -format '%[fx:standard_deviation]' info:) || fail "cannot read the screenshot ($1)"
    awk -v s="$sd" 'BEGIN { exit !(s > 0.05) }' || fail "the $1 screenshot is blank (deviation $sd)"
}
geometry() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "${WIDTH}x${HEIGHT}+${X}+${Y}"
}

cd "$work/pictures"
# In a process group of its own, so that a failure ends all of it. Its
# arguments, Qt's own options among them, are not read.
setsid "$bin" -qwindowtitle Other tiny.bmp >"$work/program.log" 2>&1 &
pid=$!

main=$(timeout 30 xdotool search --sync --onlyvisible --name '^Picture Viewer$' | head -1)
[ -n "$main" ] || fail "no window \"Picture Viewer\""
timeout 10 xdotool windowfocus --sync "$main" || fail "cannot focus the main window"
sleep 0.5
notBlank main "$(geometry "$main")"

# The About box from the menu's keys; Escape leaves it, Enter closes it, and
# so does Alt+F4 (which a window manager would take itself). These keys go to
# the focused window: keys sent to one window leave a modifier held in the
# server once that window closes.
showAbout() {
    timeout 10 xdotool windowfocus --sync "$main" || fail "cannot focus the main window"
    xdotool key alt+h
    sleep 0.3
    xdotool key a
    about=$(window 100 '^About$') || fail "Alt+H, A showed no About box"
    timeout 10 xdotool windowfocus --sync "$about" || fail "cannot focus the About box"
}
showAbout
notBlank about "$(geometry "$about")"
# Centred on the 1024 x 768 screen.
[ "$(geometry "$about")" = "298x281+363+243" ] || fail "About box at $(geometry "$about"), not centred"
xdotool key Escape
sleep 0.3
[ -n "$(xdotool search --onlyvisible --name '^About$')" ] || fail "Escape closed the About box"
xdotool key Return
gone '^About$' || fail "Enter did not close the About box"
showAbout
xdotool key alt+F4
gone '^About$' || fail "Alt+F4 did not close the About box"

# F1 opens the help window beside the main window.
timeout 10 xdotool windowfocus --sync "$main" || fail "cannot focus the main window again"
xdotool key --window "$main" F1
help=$(window 100 '^Picture Viewer Help$') || fail "F1 showed no help window"
notBlank help "$(geometry "$help")"

# Alt+X ends the program, help window and all, with exit code 0.
timeout 10 xdotool windowfocus --sync "$main" || fail "cannot focus the main window for Alt+X"
# The window is gone before the key is let go: X refuses the release event.
xdotool key --window "$main" alt+x 2>/dev/null
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    fail "still running 10 s after Alt+X"
fi
wait "$pid"
rc=$?
pid=
[ "$rc" -eq 0 ] || fail "exit code $rc after Alt+X"
echo "PASS: exit code 0 after Alt+X"
EOF

export XDG_RUNTIME_DIR="$work/runtime"
timeout -k 10 180 xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/inside.sh" "$bin" "$work"
rc=$?
[ "$rc" -eq 124 ] && echo "FAIL: the test did not finish within 180 s"
exit "$rc"
