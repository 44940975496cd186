#!/usr/bin/env bash
# The engine benchmark's folders beyond bench/engine.sh's 20,000 small containers, each case with
# its reference side by side in the same rounds (warm, and cold where the page cache can be
# dropped):
#   million   MILLION empty files that are not containers and a few containers, one folder:
#             the listing floor (getdents64 and nothing else, `engine-floor --list`), the Python
#             os.scandir peer (engine_peer_scan.py) and boxql. Targets: boxql within 1.3 x the
#             listing floor and faster than Python, warm and cold.
#   content   CONTENT containers whose content files are CONTENT_MIB (MIN-MAX) MiB of random bytes:
#             the tail-read floor (open, last 64 KiB, close) on 1 and 16 threads, the pooled
#             Python peer (engine_peer_pool.py) and boxql; time, and the bytes read from storage
#             (read_bytes of /proc/PID/io, cold). Targets: bytes within 1.2 x the floor's, time
#             within 1.2 x the 16-thread floor cold, faster than pooled Python.
#   latency   LATENCY small containers seen through a FUSE passthrough that delays every operation
#             by DELAY_US microseconds (latency-fs, mounted and unmounted here): the floor on 64
#             threads, boxql with its default readers and boxql -j 64. Target: the default within
#             1.2 x the 64-thread floor. Left out with a line saying why where FUSE is not there.
#   tabulets  TABULETS containers with Tabulets of about 1 MB: boxql with its default readers
#             against -j 1 (target: at least 6 x faster on 15 processors).
# Every timed command writes its output to /dev/null. A cold round drops the page cache before
# each command and then loads the command's program again untimed: what it reads from storage
# and waits for is the folder's. The ratio of two contenders is taken within
# each round, then the median of those is given: steadier than a ratio of medians on a machine
# whose speed drifts.
#
# usage: bench/storage.sh [BUILD_DIR]    (default build/engine-bench, configured RelWithDebInfo)
# CASES="million content latency tabulets" picks the cases; MILLION=1000000 CONTENT=2000
# CONTENT_MIB=1-4 LATENCY=10000 DELAY_US=1000 TABULETS=300 RUNS=5 COLD_RUNS=3 set the sizes and
# rounds; REF=OTHER_BOXQL adds that binary (one built from an earlier commit, say) beside boxql in
# every case. The folders are made in a temporary folder (TMPDIR) and removed at the end; the
# content case writes CONTENT x the mean of CONTENT_MIB MiB (5 GB by default).
# Not run by the test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/engine-bench}"
cases="${CASES:-million content latency tabulets}"
million="${MILLION:-1000000}"
content="${CONTENT:-2000}"
content_mib="${CONTENT_MIB:-1-4}"
latency="${LATENCY:-10000}"
delay_us="${DELAY_US:-1000}"
tabulets="${TABULETS:-300}"
runs="${RUNS:-5}"
cold_runs="${COLD_RUNS:-3}"
ref="${REF:-}"
query='select * where content.pages > 45'

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQQ_BENCH=ON -DQQ_WINDOW_TESTS=OFF \
    >/dev/null
fi
targets=(boxql-cli engine-gen engine-floor)
if grep -q 'latency-fs' "$build/build.ninja"; then
  targets+=(latency-fs)
fi
cmake --build "$build" --target "${targets[@]}" >/dev/null
boxql="$build/tools/boxql"
floor="$build/bench/engine-floor"
gen="$build/bench/engine-gen"
measure="$root/bench/io_bytes.py"

work="$(mktemp -d)"
mounted=""
fs_pid=""
cleanup() {
  if [[ -n "$mounted" ]]; then
    fusermount3 -u "$mounted" 2>/dev/null || true
  fi
  if [[ -n "$fs_pid" ]]; then
    wait "$fs_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

can_drop() { [[ -w /proc/sys/vm/drop_caches ]]; }
median() { sort -n | awk '{ a[NR] = $1 } END { printf "%.3f", a[int((NR + 1) / 2)] }'; }
range() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f to %.2f", lo, hi }'; }

# One case's contenders: names, their labels and their commands (the query stands as @QUERY@).
declare -a contenders
declare -A label command
contender() { # name label command...
  local name="$1" text="$2"
  shift 2
  contenders+=("$name")
  label[$name]="$text"
  command[$name]="$*"
}
# "read_bytes rchar seconds" of one run of a contender (cold: the page cache dropped first).
run_one() { # mode name
  local -a argv
  read -r -a argv <<<"${command[$2]}"
  for i in "${!argv[@]}"; do [[ "${argv[$i]}" == "@QUERY@" ]] && argv[i]="$query"; done
  if [[ "$1" == cold ]]; then
    python3 "$measure" --cold --prime "$(prime_of "${argv[0]}" "${argv[1]:-}")" -- "${argv[@]}"
  else
    python3 "$measure" -- "${argv[@]}"
  fi
}

# What loads a contender's program and libraries again after the page cache is dropped, so that
# a cold round reads from storage the folder's bytes, not the program's.
prime_of() { # program first_argument
  case "$1" in
    python3) echo "python3 -c 'import multiprocessing, os, sys, tomllib, zipfile; sys.path.insert(0, \"$root/bench\"); import engine_peer'" ;;
    "$floor") echo "$floor --list /" ;;
    *) echo "$1 --version" ;;
  esac
}

declare -A seconds bytes
# The two tables are read through namerefs (series, ratios), which shellcheck does not follow.
# shellcheck disable=SC2034
rounds() { # mode n
  local round c figures
  for ((round = 0; round < $2; round++)); do
    for c in "${contenders[@]}"; do
      figures=$(run_one "$1" "$c")
      bytes["$1,$c,$round"]=$(awk '{ print $1 }' <<<"$figures")
      seconds["$1,$c,$round"]=$(awk '{ print $3 }' <<<"$figures")
    done
  done
}
series() { # table mode name n
  local -n table="$1"
  for ((round = 0; round < $4; round++)); do echo "${table[$2,$3,$round]}"; done
}
ratios() { # table mode a b n: a / b in each round
  local -n table="$1"
  for ((round = 0; round < $5; round++)); do
    awk -v a="${table[$2,$3,$round]}" -v b="${table[$2,$4,$round]}" \
      'BEGIN { if (b > 0) print a / b; else print 0 }'
  done
}
# The table of one mode: each contender's median time (and read MiB when asked) and its median
# ratio to `reference`, then the ratios asked for as "a/b" pairs.
report() { # title mode n reference show_bytes pairs...
  local title="$1" mode="$2" n="$3" reference="$4" show_bytes="$5"
  shift 5
  printf '\n%s, %s (%s rounds)\n' "$title" "$mode" "$n"
  printf '  %-50s %8s %9s' "" "seconds" "x ${reference}"
  [[ "$show_bytes" == 1 ]] && printf ' %12s %9s' "read MiB" "x bytes"
  printf '\n'
  local c
  for c in "${contenders[@]}"; do
    printf '  %-50s %8s %9.2f' "${label[$c]}" "$(series seconds "$mode" "$c" "$n" | median)" \
      "$(ratios seconds "$mode" "$c" "$reference" "$n" | median)"
    if [[ "$show_bytes" == 1 ]]; then
      printf ' %12.1f %9.2f' "$(series bytes "$mode" "$c" "$n" | median | awk '{ print $1 / 1048576 }')" \
        "$(ratios bytes "$mode" "$c" "$reference" "$n" | median)"
    fi
    printf '\n'
  done
  local pair a b
  for pair in "$@"; do
    a="${pair%%/*}" b="${pair#*/}"
    printf '  time %-14s / %-14s = %.2f  (rounds: %s)\n' "$a" "$b" \
      "$(ratios seconds "$mode" "$a" "$b" "$n" | median)" "$(ratios seconds "$mode" "$a" "$b" "$n" | range)"
    if [[ "$show_bytes" == 1 && "$mode" == cold ]]; then
      printf '  read %-14s / %-14s = %.2f  (rounds: %s)\n' "$a" "$b" \
        "$(ratios bytes "$mode" "$a" "$b" "$n" | median)" "$(ratios bytes "$mode" "$a" "$b" "$n" | range)"
    fi
  done
}
run_case() { # title reference show_bytes pairs...
  local title="$1" reference="$2" show_bytes="$3"
  shift 3
  rounds warm "$runs"
  report "$title" warm "$runs" "$reference" "$show_bytes" "$@"
  if can_drop; then
    rounds cold "$cold_runs"
    report "$title" cold "$cold_runs" "$reference" "$show_bytes" "$@"
  else
    printf '  cold rounds left out: dropping the page cache needs root (/proc/sys/vm/drop_caches)\n'
  fi
}
add_ref() { # arguments after boxql
  if [[ -n "$ref" ]]; then
    contender ref "other boxql" "$ref" "$@"
  fi
}
# Both sides give the same rows: the paths boxql matched and the Python peer's.
same_rows() { # folder peer_script
  diff <("$boxql" 'select @path where content.pages > 45' "$1" 2>/dev/null | tail -n +2) \
    <(python3 "$2" "$1" 2>/dev/null | cut -f1) >/dev/null \
    || { echo "boxql and $(basename "$2") disagree on the rows of $1" >&2; exit 1; }
}

case_million() {
  local dir="$work/million"
  "$gen" "$dir" "$million" names=numbered
  "$gen" "$dir" 20
  same_rows "$dir" "$root/bench/engine_peer_scan.py"
  contenders=()
  contender list "listing floor: getdents64 only" "$floor" --list "$dir"
  contender scandir "python os.scandir + zipfile, same rows" python3 "$root/bench/engine_peer_scan.py" "$dir"
  contender boxql "boxql '$query'" "$boxql" @QUERY@ "$dir"
  add_ref @QUERY@ "$dir"
  run_case "$million files that are not containers and 20 containers" list 0 boxql/list scandir/boxql
  rm -rf "$dir"
}

case_content() {
  local dir="$work/content"
  "$gen" "$dir" "$content" "content=$content_mib"
  same_rows "$dir" "$root/bench/engine_peer.py"
  contenders=()
  contender floor "floor: open, last 64 KiB, close" "$floor" "$dir"
  contender floor16 "floor, 16 threads" "$floor" "$dir" 16
  contender pool "python, Pool($(nproc))" python3 "$root/bench/engine_peer_pool.py" "$dir"
  contender boxql "boxql '$query'" "$boxql" @QUERY@ "$dir"
  add_ref @QUERY@ "$dir"
  run_case "$content containers with $content_mib MiB content files" floor 1 \
    boxql/floor boxql/floor16 pool/boxql
  rm -rf "$dir"
}

case_latency() {
  local why=""
  if [[ ! -x "$build/bench/latency-fs" ]]; then
    why="latency-fs was not built (libfuse3-dev is missing)"
  elif [[ ! -c /dev/fuse ]]; then
    why="/dev/fuse is not there"
  elif ! command -v fusermount3 >/dev/null; then
    why="fusermount3 is missing (package fuse3)"
  fi
  if [[ -n "$why" ]]; then
    printf '\nlatency file system left out: %s\n' "$why"
    return
  fi
  local source="$work/latency" mount="$work/mount"
  "$gen" "$source" "$latency"
  mkdir -p "$mount"
  "$build/bench/latency-fs" "$delay_us" "$source" "$mount" -f -o max_threads=512 2>"$work/fs.log" &
  fs_pid=$!
  for _ in $(seq 100); do
    mountpoint -q "$mount" && break
    sleep 0.1
  done
  if ! mountpoint -q "$mount"; then
    printf '\nlatency file system left out: it did not mount (%s)\n' "$(tr '\n' ' ' <"$work/fs.log")"
    kill "$fs_pid" 2>/dev/null || true
    wait "$fs_pid" 2>/dev/null || true
    fs_pid=""
    return
  fi
  mounted="$mount"
  contenders=()
  contender floor64 "floor, 64 threads" "$floor" "$mount" 64
  contender boxql "boxql '$query'" "$boxql" @QUERY@ "$mount"
  contender j64 "boxql -j 64" "$boxql" -j 64 @QUERY@ "$mount"
  add_ref @QUERY@ "$mount"
  # Each open drops the file's pages, so every round reads through the delay: warm rounds only,
  # after one pass untimed (the first listing through a fresh mount is much slower).
  "$floor" "$mount" 64 >/dev/null
  rounds warm "$runs"
  report "$latency containers, ${delay_us} us per file system operation" warm "$runs" floor64 0 \
    boxql/floor64 j64/floor64
  fusermount3 -u "$mount"
  mounted=""
  wait "$fs_pid" || true
  fs_pid=""
  rm -rf "$source"
}

case_tabulets() {
  local dir="$work/tabulets" saved="$query"
  "$gen" "$dir" "$tabulets" 1000000
  # A query that matches none reads every Tabulet and prints nothing.
  query='select * where content.pages > 1000'
  contenders=()
  contender j1 "boxql -j 1 '$query'" "$boxql" -j 1 @QUERY@ "$dir"
  contender boxql "boxql, its default readers" "$boxql" @QUERY@ "$dir"
  add_ref @QUERY@ "$dir"
  run_case "$tabulets containers with Tabulets of about 1 MB" j1 0 j1/boxql
  query="$saved"
  rm -rf "$dir"
}

for c in $cases; do
  case "$c" in
    million | content | latency | tabulets) "case_$c" ;;
    *) echo "unknown case $c (million, content, latency, tabulets)" >&2; exit 2 ;;
  esac
done
