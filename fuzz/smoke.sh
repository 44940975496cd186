#!/usr/bin/env bash
# A short run of every fuzz target on its seed corpus, side by side, so that none can rot: the
# targets must build and find nothing in SECONDS each (default 30). The long runs stay manual
# (see each target's .cmake file). New inputs go to a scratch folder; the seeds are not changed.
#   fuzz/smoke.sh BUILD_DIR [SECONDS]
set -euo pipefail
build="$(cd "$1" && pwd)"
seconds="${2:-30}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$here/.."
work="$(mktemp -d /tmp/qq-fuzz-XXXXXX)"
trap 'rm -rf "$work"' EXIT

# Seeds kept in the tree, and the tree's own files that are good ones: the catalogues for the PO
# parser, the example containers for the container reader (raw, and as Tabulet text taken apart
# the way the target's "B" inputs are).
mkdir -p "$work/seeds/glossa" "$work/seeds/qbox"
for po in "$root"/catalogues/*.po "$root"/tabulet/catalogues/*.po; do
  cp "$po" "$work/seeds/glossa/$(basename "$(dirname "$(dirname "$po")")")-$(basename "$po")"
done
cp "$root"/examples/*.qbox "$work/seeds/qbox/"
for toml in "$here"/seeds/tomldoc/*.toml; do
  { printf 'B'; cat "$toml"; printf '\0report.pdf\0%%PDF-1.4\0\0'; } >"$work/seeds/qbox/$(basename "$toml").b"
done

declare -A seeds=(
  [boxql]="$here/seeds/boxql"
  [tomldoc]="$here/seeds/tomldoc"
  [glossa]="$work/seeds/glossa"
  [qbox]="$work/seeds/qbox"
)
pids=()
for target in boxql glossa qbox tomldoc; do
  binary="$build/fuzz/fuzz-$target"
  [[ -x "$binary" ]] || { echo "FAIL: no $binary" >&2; exit 1; }
  dict=()
  [[ -f "$here/$target.dict" ]] && dict=("-dict=$here/$target.dict")
  mkdir -p "$work/$target/corpus"
  (cd "$work/$target" &&
    "$binary" -max_total_time="$seconds" -max_len=8192 -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/$target/" "${dict[@]}" \
      corpus "${seeds[$target]}" >log 2>&1) &
  pids+=($!)
done
failed=0
targets=(boxql glossa qbox tomldoc)
for i in "${!pids[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target/log")
    echo "fuzz-$target: ${runs:-?} runs in ${seconds} s, nothing found"
  else
    failed=1
    echo "FAIL: fuzz-$target found a fault:" >&2
    tail -n 40 "$work/$target/log" >&2
    for artifact in "$work/$target"/crash-* "$work/$target"/leak-* "$work/$target"/timeout-*; do
      [[ -e "$artifact" ]] && { echo "input (base64):" >&2; base64 "$artifact" >&2; }
    done
  fi
done
exit "$failed"
