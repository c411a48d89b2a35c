#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) and runs each for SECONDS, all at once.
#   fuzz/run.sh SECONDS [TARGET...]      TARGET: request http sqltext commatext launchfilter
#                                        automation listingfile jsonpush
# FUZZ_FORKS=N runs N processes per target (default 1). The corpus grows in build-fuzz/corpus/,
# starting from fuzz/corpus/; findings land in build-fuzz/findings/; exit 1 when there is one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
targets=${*:-request http sqltext commatext launchfilter automation listingfile jsonpush}
forks=${FUZZ_FORKS:-1}

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
        $(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake --build "$build" --parallel 6

mkdir -p "$build/logs" "$build/findings"
pids=()
for target in $targets; do
    corpus=$build/corpus/$target
    mkdir -p "$corpus"
    cp -n "$root/fuzz/corpus/$target/"* "$corpus/"
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=4096
        -print_final_stats=1 -artifact_prefix="$build/findings/$target-")
    [ -f "$root/fuzz/$target.dict" ] && options+=(-dict="$root/fuzz/$target.dict")
    [ "$forks" -gt 1 ] && options+=(-fork="$forks")
    "$build/bin/fuzz_$target" "${options[@]}" "$corpus" >"$build/logs/$target.log" 2>&1 &
    pids+=($!)
done

failed=0
set -- $targets
for pid in "${pids[@]}"; do
    target=$1
    shift
    status=0
    wait "$pid" || status=$?
    log=$build/logs/$target.log
    # One process: "Done N runs"; several: the last "#N:" status line counts them all.
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
    [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' "$log" | tail -1)
    if compgen -G "$build/findings/$target-*" >/dev/null; then
        echo "$target: FINDING after ${runs:-?} executions, see $log and $build/findings/" >&2
        failed=1
    elif [ "$status" = 0 ]; then
        echo "$target: ${runs:-?} executions in $seconds s, no finding"
    else
        echo "$target: stopped after ${runs:-?} executions (exit $status), no finding" >&2
        failed=1
    fi
done
exit $failed
