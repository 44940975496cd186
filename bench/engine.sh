#!/usr/bin/env bash
# The engine benchmark, side by side in one run over the same generated folder, warm and cold:
#   floor       list, open, read the last 64 KiB, close (bench/engine_floor.cpp), 1 thread
#   floor 4/16  the same shared out over 4 and 16 threads
#   boxql       boxql 'select * where content.pages > 45' DIR >/dev/null, its default readers
#   boxql -j 1  the same with one thread reading
#   python      zipfile + tomllib doing the same query and printing the same rows (engine_peer.py)
#   python pool the same over a process pool of every processor (engine_peer_pool.py)
# then the peak memory of boxql with `select *` over 100,000 containers, and over containers
# whose Tabulets are at the 1 MiB limit, and `select *` on one container of 70,000 keys (tab-
# separated, whose writer looks every column up by name, and --json). With LISTING=N, also the
# peak memory of boxql over a folder of N empty files with 68-byte names that are not containers,
# once numbered and once random, and the time of listing such a folder (target: < 64 MiB up to a
# million numbered names).
# Targets (15 cores, 20,000 containers): cold boxql <= 0.25 x the 1-thread cold floor and at
# least 3 x faster than the pooled peer; warm boxql <= 0.6 x the warm floor, -j 1 no slower than
# before; peak memory < 64 MiB for select * over 100,000.
#
# Cold rounds drop the page cache before every timed command, which needs root; without it they
# are left out with a message. Warm rounds follow an untimed pass of the floor before every timed
# command: some machines page out file data that went unread for a few seconds.
#
# usage: bench/engine.sh [BUILD_DIR]    (default build/engine-bench, configured RelWithDebInfo)
# COUNT=20000 BIG=100000 HUGE=2000 WIDE=70000 RUNS=5 COLD_RUNS=3 override the sizes and the rounds;
# LISTING=1000000 adds the folder listings above (off by default: writing the files takes a while);
# SWEEP=1 adds boxql with -j 1, 2, 4, 8, 16, 24, 32, 48 (warm and cold), to choose the default.
# REF=OTHER_BOXQL adds that binary (say, one built from an earlier commit) beside this one, each
# with its default readers, -j 4 and -j 15 in the same rounds, and the medians of the ratios
# this / other; PEERS=0 leaves out the Python peers, to save time for more rounds.
# bench/storage.sh has the folders of other kinds beside it: a million files that are not
# containers, big content files, slow storage (a FUSE file system with a delay) and big Tabulets.
# Not run by the test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/engine-bench}"
count="${COUNT:-20000}"
big="${BIG:-100000}"
huge="${HUGE:-2000}"
wide="${WIDE:-70000}"
runs="${RUNS:-5}"
cold_runs="${COLD_RUNS:-3}"
sweep="${SWEEP:-0}"
ref="${REF:-}"
peers="${PEERS:-1}"
listing="${LISTING:-0}"
query='select * where content.pages > 45'
cores=$(nproc)

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQQ_BENCH=ON -DQQ_WINDOW_TESTS=OFF \
    >/dev/null
fi
cmake --build "$build" --target boxql-cli engine-gen engine-floor listing-time >/dev/null
boxql="$build/tools/boxql"
floor="$build/bench/engine-floor"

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
range() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f to %.2f", lo, hi }'; }

# Same rows: the paths that each side matched, and the same output whatever the readers.
if [[ "$peers" == 1 ]]; then
  diff <("$boxql" 'select @path where content.pages > 45' "$work/small" 2>/dev/null | tail -n +2) \
       <(python3 "$root/bench/engine_peer.py" "$work/small" | cut -f1) >/dev/null \
    || { echo "boxql and the Python peer disagree on the rows" >&2; exit 1; }
  diff <(python3 "$root/bench/engine_peer.py" "$work/small") \
       <(python3 "$root/bench/engine_peer_pool.py" "$work/small") >/dev/null \
    || { echo "the two Python peers disagree on the rows" >&2; exit 1; }
fi
if [[ -n "$ref" ]]; then
  cmp -s <("$ref" "$query" "$work/small" 2>&1) <("$boxql" "$query" "$work/small" 2>&1) \
    || { echo "boxql and $ref disagree" >&2; exit 1; }
fi
cmp -s <("$boxql" -j 1 "$query" "$work/small" 2>&1) <("$boxql" "$query" "$work/small" 2>&1) \
  || { echo "boxql -j 1 and boxql disagree" >&2; exit 1; }
matched=$("$boxql" 'select @path where content.pages > 45' "$work/small" 2>/dev/null | tail -n +2 | wc -l)

names=(floor floor4 floor16 boxql boxql_j1 python pool)
declare -A labels=([floor]="floor: list, open, last 64 KiB, close" [floor4]="floor, 4 threads"
                   [floor16]="floor, 16 threads" [boxql]="boxql '$query'"
                   [boxql_j1]="boxql -j 1, same query" [python]="python zipfile + tomllib, same rows"
                   [pool]="python, Pool($cores)")
command_of() {
  case "$1" in
    floor) echo "$floor $work/small" ;;
    floor4) echo "$floor $work/small 4" ;;
    floor16) echo "$floor $work/small 16" ;;
    boxql) echo "$boxql $query_word $work/small" ;;
    boxql_j1) echo "$boxql -j 1 $query_word $work/small" ;;
    python) echo "python3 $root/bench/engine_peer.py $work/small" ;;
    pool) echo "python3 $root/bench/engine_peer_pool.py $work/small" ;;
    j*) echo "$boxql -j ${1#j} $query_word $work/small" ;;
    ref) echo "$ref $query_word $work/small" ;;
    refj*) echo "$ref -j ${1#refj} $query_word $work/small" ;;
  esac
}
label_of() {
  case "$1" in
    j*) echo "boxql -j ${1#j}" ;;
    ref) echo "other boxql" ;;
    refj*) echo "other boxql -j ${1#refj}" ;;
  esac
}
# The query is one argument; run_one splits the command on spaces and puts it back.
query_word="@QUERY@"
run_one() {
  local -a argv
  read -r -a argv <<<"$(command_of "$1")"
  for i in "${!argv[@]}"; do [[ "${argv[$i]}" == "$query_word" ]] && argv[i]="$query"; done
  seconds "${argv[@]}"
}
warm() { "$floor" "$work/small" >/dev/null; }
can_drop() { [[ -w /proc/sys/vm/drop_caches ]]; }
cold() { sync; echo 3 >/proc/sys/vm/drop_caches; }

contenders=("${names[@]}")
if [[ "$peers" != 1 ]]; then
  contenders=(floor floor4 floor16 boxql boxql_j1)
fi
if [[ "$sweep" == 1 ]]; then
  for j in 1 2 4 8 16 24 32 48; do contenders+=("j$j"); done
fi
if [[ -n "$ref" ]]; then
  contenders+=(ref j4 refj4 j15 refj15)
fi

# Rounds interleave every contender, so that a change in the machine's load touches all of them
# alike, and ratios are taken within each round, then their median: on a machine whose speed
# drifts from one minute to the next, that is steadier than a ratio of medians taken apart.
declare -A times
rounds() {
  local mode="$1" n="$2"
  for ((round = 0; round < n; round++)); do
    for c in "${contenders[@]}"; do
      if [[ "$mode" == cold ]]; then cold; else warm; fi
      times["$mode,$c,$round"]=$(run_one "$c")
    done
  done
}
series() { # mode contender n
  for ((round = 0; round < $3; round++)); do echo "${times[$1,$2,$round]}"; done
}
ratios() { # mode a b n: a / b in each round
  for ((round = 0; round < $4; round++)); do
    calc "${times[$1,$2,$round]} / ${times[$1,$3,$round]}"
  done
}

report() {
  local mode="$1" n="$2"
  printf '\n%-44s %8s %9s\n' "$count containers ($matched rows match), $mode" "seconds" "x floor"
  local c label
  for c in "${contenders[@]}"; do
    label="${labels[$c]:-$(label_of "$c")}"
    local m r
    m=$(series "$mode" "$c" "$n" | median)
    r=$(ratios "$mode" "$c" floor "$n" | median)
    printf '%-44s %8s %9.2f\n' "$label" "$m" "$r"
  done
  printf 'medians of the ratios in each of %s rounds:\n' "$n"
  printf '  boxql / floor        = %.2f  (rounds: %s)\n' \
    "$(ratios "$mode" boxql floor "$n" | median)" "$(ratios "$mode" boxql floor "$n" | range)"
  printf '  boxql -j 1 / floor   = %.2f  (rounds: %s)\n' \
    "$(ratios "$mode" boxql_j1 floor "$n" | median)" "$(ratios "$mode" boxql_j1 floor "$n" | range)"
  if [[ "$peers" == 1 ]]; then
    printf '  python pool / boxql  = %.2f  (rounds: %s)\n' \
      "$(ratios "$mode" pool boxql "$n" | median)" "$(ratios "$mode" pool boxql "$n" | range)"
    printf '  python / boxql       = %.2f  (rounds: %s)\n' \
      "$(ratios "$mode" python boxql "$n" | median)" "$(ratios "$mode" python boxql "$n" | range)"
  fi
  if [[ -n "$ref" ]]; then
    local pair this other
    for pair in boxql:ref j4:refj4 j15:refj15; do
      this="${pair%%:*}" other="${pair#*:}"
      printf '  %-20s = %.2f  (rounds: %s)\n' "$(label_of "$other" | sed 's/^other //') / other" \
        "$(ratios "$mode" "$this" "$other" "$n" | median)" \
        "$(ratios "$mode" "$this" "$other" "$n" | range)"
    done
  fi
}

rounds warm "$runs"
report warm "$runs"
if can_drop; then
  rounds cold "$cold_runs"
  report cold "$cold_runs"
else
  printf '\ncold rounds left out: dropping the page cache needs root (/proc/sys/vm/drop_caches)\n'
fi

# /usr/bin/time reports on its own stderr; run it so that boxql's stderr stays apart.
peak_of() { # query folder [boxql options]
  local text="$1" folder="$2"
  shift 2
  /usr/bin/time -v -o "$work/time.txt" "${peak_boxql:-$boxql}" "$@" "$text" "$folder" >/dev/null 2>&1
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt"
}
rm -rf "$work/small"
"$build/bench/engine-gen" "$work/big" "$big"
peak_kib=$(peak_of 'select *' "$work/big")
# `select *` stops at the row cap; a query that matches nothing walks and reads every container.
walk_kib=$(peak_of 'select * where content.pages > 1000' "$work/big")
rm -rf "$work/big"
"$build/bench/engine-gen" "$work/huge" "$huge" 1048000
huge_walk_kib=$(peak_of 'select * where content.pages > 1000' "$work/huge")
huge_rows_kib=$(peak_of 'select *' "$work/huge")
huge_one_kib=$(peak_of 'select * where content.pages > 1000' "$work/huge" -j 1)
if [[ -n "$ref" ]]; then
  ref_huge_walk_kib=$(peak_boxql="$ref" peak_of 'select * where content.pages > 1000' "$work/huge")
  ref_huge_rows_kib=$(peak_boxql="$ref" peak_of 'select *' "$work/huge")
fi

# One folder of LISTING entries at a time, deleted before the next.
declare -A listing_kib listing_time
if ((listing > 0)); then
  for kind in numbered random; do
    "$build/bench/engine-gen" "$work/names" "$listing" "names=$kind"
    listing_kib[$kind]=$(peak_of 'select * where content.pages > 1000' "$work/names")
    listing_time[$kind]=$("$build/bench/listing-time" "$work/names" 3)
    rm -rf "$work/names"
  done
fi

# One container with WIDE top-level keys: `select *` gives one row of as many columns, which the
# tab-separated writer looks up by name one by one (--json writes the cells in order).
"$build/bench/engine-gen" "$work/wide" 1 "keys=$wide"
wide_tsv=() wide_json=()
for ((round = 0; round < runs; round++)); do
  wide_tsv+=("$(seconds "$boxql" 'select *' "$work/wide")")
  wide_json+=("$(seconds "$boxql" --json 'select *' "$work/wide")")
done

printf '\npeak memory of boxql select * over %s containers: %.1f MiB   (target < 64)\n' \
  "$big" "$(calc "$peak_kib / 1024")"
printf 'peak memory of a query that reads all %s and matches none: %.1f MiB\n' \
  "$big" "$(calc "$walk_kib / 1024")"
printf 'over %s containers with 1 MiB Tabulets, peak memory of boxql:\n' "$huge"
printf '  reading all, matching none: %.1f MiB (-j 1: %.1f MiB)\n' \
  "$(calc "$huge_walk_kib / 1024")" "$(calc "$huge_one_kib / 1024")"
printf '  select *, every row printed: %.1f MiB\n' "$(calc "$huge_rows_kib / 1024")"
if [[ -n "$ref" ]]; then
  printf '  the other boxql: reading all %.1f MiB, select * %.1f MiB\n' \
    "$(calc "$ref_huge_walk_kib / 1024")" "$(calc "$ref_huge_rows_kib / 1024")"
fi
printf 'one container of %s top-level keys, select *: %ss tab-separated, %ss --json\n' \
  "$wide" "$(printf '%s\n' "${wide_tsv[@]}" | median)" "$(printf '%s\n' "${wide_json[@]}" | median)"
if ((listing > 0)); then
  printf 'a folder of %s empty files with 68-byte names, peak memory of boxql (target < 64 MiB):\n' \
    "$listing"
  for kind in numbered random; do
    printf '  %-8s names: %.1f MiB; listing and taking them: %s\n' "$kind" \
      "$(calc "${listing_kib[$kind]} / 1024")" "${listing_time[$kind]}"
  done
fi
