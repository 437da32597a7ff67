#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
# Crash inputs land in build-fuzz/crashes/<target>/; once fixed, copy them to
# tests/fixtures/regressions/<reader>/ where the normal test run reads them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(bmp ico wmf wmf_play)
build=$here/build-fuzz
corpus=${BRISQUEL_CORPUS:-$here/../shared/corpus}

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRISQUEL_FUZZ=ON -DBRISQUEL_SANITIZE=ON -DBRISQUEL_TESTS=OFF >/dev/null
cmake --build "$build" --target $(printf 'fuzz_%s ' "${targets[@]}")

seeds() {  # seed folder for a target, made once from the corpus and our fixtures
    local t=$1 dir=$build/seeds/$1
    if [ ! -d "$dir" ]; then
        mkdir -p "$dir"
        case $t in
        bmp) find "$corpus/bmp" -name '*.bmp' -exec cp {} "$dir" \; ;;
        ico) find "$corpus/ico" \( -name '*.ico' -o -name '*.cur' \) -exec cp {} "$dir" \; ;;
        wmf|wmf_play) find "$corpus/wmf" -name '*.wmf' -size -200k -exec cp {} "$dir" \; ;;
        esac
        local reader=${t%_play}
        [ -d "$here/tests/fixtures/regressions/$reader" ] && cp "$here/tests/fixtures/regressions/$reader"/* "$dir" 2>/dev/null || true
    fi
    echo "$dir"
}

for t in "${targets[@]}"; do
    reader=${t%_play}
    mkdir -p "$build/crashes/$t" "$build/work/$t"
    echo "== fuzz_$t for ${seconds}s"
    ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
    "$build/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=10 -max_len=262144 \
        -dict="$here/fuzz/dict/$reader.dict" -artifact_prefix="$build/crashes/$t/" \
        -print_final_stats=1 "$build/work/$t" "$(seeds "$t")" 2>&1 | grep -E "stat::|ERROR|SUMMARY|Done" || true
done
echo "crash inputs (if any):"
find "$build/crashes" -type f | head -50
