#!/usr/bin/env bash
# The memory benchmark: boxql's peak memory over folders of containers whose Tabulets become
# documents many times their text, against the engine's bounds, and the time of the default
# readers against one reader over big Tabulets, side by side in the same rounds.
#   inline    COUNT containers of 1.3 KB whose Tabulet is about 350,000 empty inline tables
#   dotted    COUNT containers whose Tabulet is about 75,000 dotted keys (`d1.x.y = 1`)
#   keys      BIG containers whose Tabulet is about 24,000 keys with string values (1 MB)
#   integers  BIG containers whose Tabulet is an array of about 100,000 integers (1 MB)
# For each folder, the peak resident memory of `select *` (every row printed) and of a query that
# reads every container and matches none, with -j 1, -j 4 and the default readers. The bound is
# what the engine lets the readers hold (RowSource::READING_BYTES, 256 MiB, plus the results
# waiting to be taken, READ_AHEAD_BYTES, 16 MiB) and what boxql keeps in flight (16 MiB); the peak
# may pass it by one container's document and the program itself (the margin printed).
# Then, over the keys and integers folders, the default readers' time as a multiple of -j 1's
# (median of the ratios of interleaved rounds; target: at least 6 on 15 processors).
#
# usage: bench/memory.sh [BUILD_DIR]    (default build/engine-bench, configured RelWithDebInfo)
# COUNT=200 BIG=300 RUNS=5 override the sizes and the rounds; REF=OTHER_BOXQL adds that binary
# (say, one built from an earlier commit) beside this one for every figure.
# Not run by the test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/engine-bench}"
count="${COUNT:-200}"
big="${BIG:-300}"
runs="${RUNS:-5}"
ref="${REF:-}"

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQQ_BENCH=ON -DQQ_WINDOW_TESTS=OFF \
    >/dev/null
fi
cmake --build "$build" --target boxql-cli memory-gen >/dev/null
boxql="$build/tools/boxql"
gen="$build/bench/memory-gen"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$gen" "$work/inline" "$count" inline 1048000
"$gen" "$work/dotted" "$count" dotted 1048000
"$gen" "$work/keys" "$big" keys 1040000
"$gen" "$work/integers" "$big" integers 1040000

calc() { awk "BEGIN { print $1 }"; }
median() { sort -n | awk '{ a[NR] = $1 } END { printf "%.2f", a[int((NR + 1) / 2)] }'; }

# Peak resident memory in MiB of one run; /usr/bin/time reports on a file of its own.
peak_mib() { # boxql query folder [options]
  local program="$1" text="$2" folder="$3"
  shift 3
  /usr/bin/time -f '%M' -o "$work/time.txt" "$program" "$@" "$text" "$folder" >/dev/null 2>&1 || true
  calc "$(tail -n 1 "$work/time.txt") / 1024"
}
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  calc "$end - $start"
}

bound=$((256 + 16 + 16))
none='select * where content.pages > 45' # every container is read; none matches
programs=("$boxql")
[[ -n "$ref" ]] && programs+=("$ref")
printf 'peak memory in MiB (bound %s MiB: reading 256, results waiting 16, in flight 16)\n' "$bound"
printf '%-10s %-22s %8s %8s %8s\n' folder query "-j 1" "-j 4" default
for folder in inline dotted keys integers; do
  for program in "${programs[@]}"; do
    label=""
    [[ "$program" != "$boxql" ]] && label=" (other)"
    for query in 'select *' "$none"; do
      name="select *"
      [[ "$query" == "$none" ]] && name="reading, no match"
      printf '%-10s %-22s %8.0f %8.0f %8.0f\n' "$folder" "$name$label" \
        "$(peak_mib "$program" "$query" "$work/$folder" -j 1)" \
        "$(peak_mib "$program" "$query" "$work/$folder" -j 4)" \
        "$(peak_mib "$program" "$query" "$work/$folder")"
    done
  done
done

printf '\nbig Tabulets, %s containers, %s rounds: default readers against -j 1 (reading, no match)\n' \
  "$big" "$runs"
for folder in keys integers; do
  for program in "${programs[@]}"; do
    one=() many=() ratios=()
    for ((round = 0; round < runs; round++)); do
      a=$(seconds "$program" -j 1 "$none" "$work/$folder")
      b=$(seconds "$program" "$none" "$work/$folder")
      one+=("$a") many+=("$b") ratios+=("$(calc "$a / $b")")
    done
    label="$folder"
    [[ "$program" != "$boxql" ]] && label="$folder (other)"
    printf '%-18s -j 1 %6ss  default %6ss  -j 1 / default = %s  (target >= 6)\n' "$label" \
      "$(printf '%s\n' "${one[@]}" | median)" "$(printf '%s\n' "${many[@]}" | median)" \
      "$(printf '%s\n' "${ratios[@]}" | median)"
  done
done
