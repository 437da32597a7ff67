#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (plus ASan/UBSan) and runs each for a while.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
# Targets: bmp ico wmf wmf_play wmf_play_large (default: the first four; the
# last plays onto 2000 x 1500 instead of 160 x 120 and runs far fewer inputs). Environment:
#   FUZZ_WORKERS=N    processes per target (libFuzzer fork mode; default 1)
#   FUZZ_PARALLEL=1   run the targets at the same time instead of one by one
#   BRISQUEL_CORPUS   the public corpus the seeds come from (default ../shared/corpus)
# The run goes on past a crash. Crash, timeout and out-of-memory inputs land in
# build-fuzz/crashes/<target>/; reproduce one with
#   build-fuzz/fuzz/fuzz_<target> <input>
# shrink it with -minimize_crash=1 -runs=10000, and once fixed copy it to
# tests/fixtures/regressions/<reader>/ where the normal test run replays it.
# The grown corpus stays in build-fuzz/work/<target>/ for the next run; each
# target's log is build-fuzz/logs/<target>.log. See docs/hardening.md.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(bmp ico wmf wmf_play)
workers=${FUZZ_WORKERS:-1}
build=$here/build-fuzz
corpus=${BRISQUEL_CORPUS:-$here/../shared/corpus}

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRISQUEL_FUZZ=ON -DBRISQUEL_SANITIZE=ON -DBRISQUEL_TESTS=OFF >/dev/null
cmake --build "$build" --target $(printf 'fuzz_%s ' "${targets[@]}")

seeds() {  # seed folder for a target, made once: corpus, our own small files, past crashes
    local t=$1 reader=${1%%_*} dir=$build/seeds/$1
    if [ ! -d "$dir" ]; then
        mkdir -p "$dir"
        if [ -d "$corpus" ]; then
            case $reader in
            bmp) find "$corpus/bmp" -name '*.bmp' -exec cp -t "$dir" {} + ;;
            # Several sources use the same names: prefix each copy with its folder.
            ico) find "$corpus/ico" \( -name '*.ico' -o -name '*.cur' \) -print0 |
                     while IFS= read -r -d '' f; do cp "$f" "$dir/$(basename "$(dirname "$f")")-$(basename "$f")"; done ;;
            wmf) find "$corpus/wmf" -name '*.wmf' -size -200k -exec cp -t "$dir" {} + ;;
            esac
        else
            echo "warning: no corpus at $corpus; seeding from our own files only" >&2
        fi
        python3 "$here/fuzz/make_seeds.py" "$reader" "$dir"
        cp "$here/tests/fixtures/regressions/$reader"/* "$dir" 2>/dev/null || true
    fi
    echo "$dir"
}

run() {
    local t=$1 reader=${1%%_*} log=$build/logs/$1.log
    mkdir -p "$build/crashes/$t" "$build/work/$t" "$build/logs"
    local seed_dir
    seed_dir=$(seeds "$t")
    # The large canvas starts from what the small one has grown.
    local grown=()
    [ "$t" = wmf_play_large ] && [ -d "$build/work/wmf_play" ] && grown=("$build/work/wmf_play")
    # Fork mode keeps going after a crash and adds up the executions of all workers.
    (cd "$build/logs" && ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
        "$build/fuzz/fuzz_$t" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=10 -max_len=262144 \
        -dict="$here/fuzz/dict/$reader.dict" -artifact_prefix="$build/crashes/$t/" \
        "$build/work/$t" "$seed_dir" "${grown[@]}" >"$log" 2>&1) || true
    # The last progress line: "#<executions>: cov: ... oom/timeout/crash: a/b/c time: Ns ...".
    local last
    last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1) || true
    printf 'fuzz_%-9s %s\n' "$t" "${last:-no progress line; see $log}"
}

echo "== ${#targets[@]} target(s), ${seconds}s each, $workers worker(s) each"
if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
    for t in "${targets[@]}"; do run "$t" & done
    wait
else
    for t in "${targets[@]}"; do run "$t"; done
fi
echo "crash inputs (if any):"
find "$build/crashes" -type f | head -50
