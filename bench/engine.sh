#!/usr/bin/env bash
# The engine benchmark, side by side in one run over the same generated folders (warm cache):
#   floor   list, open, read the last 64 KiB, close (bench/engine_floor.cpp)
#   boxql   boxql 'select * where content.pages > 45' DIR >/dev/null
#   python  zipfile + tomllib doing the same query and printing the same rows (engine_peer.py)
# and the peak memory of boxql with `select *` over 100,000 containers.
# Targets: boxql <= 2.0 x floor, python >= 10 x boxql, peak memory < 64 MiB.
#
# usage: bench/engine.sh [BUILD_DIR]    (default build/engine-bench, configured RelWithDebInfo)
# COUNT=20000 BIG=100000 RUNS=5 override the sizes and the number of rounds. Not run by the test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/engine-bench}"
count="${COUNT:-20000}"
big="${BIG:-100000}"
runs="${RUNS:-5}"
query='select * where content.pages > 45'

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQQ_WINDOW_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target boxql-cli engine-gen engine-floor >/dev/null
boxql="$build/tools/boxql"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/engine-gen" "$work/small" "$count"

calc() { awk "BEGIN { print $1 }"; }

# Wall time in seconds of one run of the command.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  calc "$end - $start"
}
median() { sort -n | awk '{ a[NR] = $1 } END { printf "%.3f", a[int((NR + 1) / 2)] }'; }

# Same rows: the paths that each side matched.
diff <("$boxql" 'select @path where content.pages > 45' "$work/small" 2>/dev/null | tail -n +2) \
     <(python3 "$root/bench/engine_peer.py" "$work/small" | cut -f1) >/dev/null \
  || { echo "boxql and the Python peer disagree on the rows" >&2; exit 1; }
matched=$("$boxql" 'select @path where content.pages > 45' "$work/small" 2>/dev/null | tail -n +2 | wc -l)

# Rounds interleave the three, so that a change in the machine's load touches all of them alike,
# and the ratios are taken within each round, then their median: on a machine whose speed drifts
# from one minute to the next, that is steadier than a ratio of medians taken minutes apart.
# Each timed run follows an untimed pass of the floor: some machines page out file data that
# went unread for a few seconds, and every side is to be timed on a warm cache.
warm() { "$build/bench/engine-floor" "$work/small" >/dev/null; }
floors=() engines=() peers=() engine_ratios=() peer_ratios=()
for ((round = 0; round < runs; round++)); do
  warm
  f=$(seconds "$build/bench/engine-floor" "$work/small")
  warm
  e=$(seconds "$boxql" "$query" "$work/small")
  warm
  p=$(seconds python3 "$root/bench/engine_peer.py" "$work/small")
  floors+=("$f") engines+=("$e") peers+=("$p")
  engine_ratios+=("$(calc "$e / $f")") peer_ratios+=("$(calc "$p / $e")")
done
floor=$(printf '%s\n' "${floors[@]}" | median)
engine=$(printf '%s\n' "${engines[@]}" | median)
peer=$(printf '%s\n' "${peers[@]}" | median)
engine_ratio=$(printf '%s\n' "${engine_ratios[@]}" | median)
peer_ratio=$(printf '%s\n' "${peer_ratios[@]}" | median)
range() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f to %.2f", lo, hi }'; }
engine_range=$(printf '%s\n' "${engine_ratios[@]}" | range)
peer_range=$(printf '%s\n' "${peer_ratios[@]}" | range)

"$build/bench/engine-gen" "$work/big" "$big"
# /usr/bin/time reports on its own stderr; run it so that boxql's stderr stays apart.
peak_of() {
  /usr/bin/time -v -o "$work/time.txt" "$boxql" "$1" "$work/big" >/dev/null 2>&1
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt"
}
peak_kib=$(peak_of 'select *')
# `select *` stops at the row cap; a query that matches nothing walks and reads every container.
walk_kib=$(peak_of 'select * where content.pages > 1000')

printf '%-44s %8s %9s\n' "$count containers ($matched rows match), warm" "seconds" "x floor"
printf '%-44s %8s %9s\n' "floor: list, open, last 64 KiB, close" "$floor" "1.00"
printf '%-44s %8s %9.2f\n' "boxql '$query'" "$engine" "$(calc "$engine / $floor")"
printf '%-44s %8s %9.2f\n' "python zipfile + tomllib, same rows" "$peer" "$(calc "$peer / $floor")"
printf '\nmedians of the ratios in each of %s rounds:\n' "$runs"
printf 'boxql / floor  = %.2f   (rounds: %s; target <= 2.0)\n' "$engine_ratio" "$engine_range"
printf 'python / boxql = %.1f   (rounds: %s; target >= 10)\n' "$peer_ratio" "$peer_range"
printf 'peak memory of boxql select * over %s containers: %.1f MiB   (target < 64)\n' \
  "$big" "$(calc "$peak_kib / 1024")"
printf 'peak memory of a query that reads all %s and matches none: %.1f MiB\n' \
  "$big" "$(calc "$walk_kib / 1024")"
