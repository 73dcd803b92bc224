#!/usr/bin/env bash
# Phase lock over many runs: runs "--phasetest" RUNS times (default 50) and prints the worst
# distance of each run's frames to the display refresh, then how many runs were GREEN.
# BUSY=n starts n busy-loop processes beside it for the whole series (the loaded figure).
# Each run is followed by the baseline (build/bench_phasebaseline): a raw EGL loop with none of
# the program's code that renders the same frames with an ideal lock. Where the baseline is RED
# too, the machine's render-time tail, not the engine's lock, decides the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="${1:-$root/build/zomo}"
baseline="${2:-$root/build/bench_phasebaseline}"
runs="${RUNS:-50}"
busy="${BUSY:-0}"

tmp="$(mktemp -d)"
loops=()
cleanup() {
  for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
# A private copy, so its run logs land in a folder of their own.
cp "$exe" "$tmp/zomo"
for _ in $(seq 1 "$busy"); do
  (while :; do :; done) &
  loops+=($!)
done

green=0
base_green=0
worsts=()
for i in $(seq 1 "$runs"); do
  rm -rf "$tmp/LOG"
  "$tmp/zomo" --phasetest >/dev/null 2>&1 || true
  line=$(grep -h "PHASETEST" "$tmp"/LOG/*.log 2>/dev/null | tail -1)
  worst=$(sed -n 's/.*worst \([0-9.]*\) of a period.*/\1/p' <<<"$line")
  verdict=$(sed -n 's/.*-> \([A-Z]*\).*/\1/p' <<<"$line")
  [ "$verdict" = GREEN ] && green=$((green + 1))
  worsts+=("${worst:-none}")
  base_line=$("$baseline" 2>/dev/null || true)
  base_worst=$(sed -n 's/.*worst \([0-9.]*\) of a period.*/\1/p' <<<"$base_line")
  base_verdict=$(sed -n 's/.*-> \([A-Z]*\).*/\1/p' <<<"$base_line")
  [ "$base_verdict" = GREEN ] && base_green=$((base_green + 1))
  printf 'run %2d: worst %s %s   baseline: worst %s %s\n' "$i" "${worst:-none}" \
    "${verdict:-no result}" "${base_worst:-none}" "${base_verdict:-no result}"
done
lowest=$(printf '%s\n' "${worsts[@]}" | grep -v none | sort -g | head -1)
echo "phase lock: $green of $runs runs GREEN with $busy busy loop(s) beside it; lowest worst distance ${lowest:-none} (goal: at least 0.12 in every run)"
echo "baseline (raw render loop, ideal lock): $base_green of $runs runs GREEN; engine/baseline $green/$base_green"
