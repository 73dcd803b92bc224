#!/usr/bin/env bash
# Start-up time: from launch to the revealed (visible) main window, against the 1.5 s goal.
# Prints the boot milestones of the run log as well. Uses a private copy of the program so
# that it runs beside a real instance.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="${1:-$root/build/zomo}"
runs="${RUNS:-5}"
goal_ms=1500

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  exec "$root/scripts/xvfb-exec" "$0" "$@"
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cp "$exe" "$tmp/zomo"
mkdir -m 700 "$tmp/run"
export XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/data"

best=999999
for i in $(seq 1 "$runs"); do
  start=$(date +%s%N)
  "$tmp/zomo" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 3000); do
    xdotool search --onlyvisible --name "ZOMO 1.0" >/dev/null 2>&1 && break
    sleep 0.005
  done
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000000 ))
  kill -TERM "$pid"; wait "$pid" || true
  log="$(ls -1 "$tmp/LOG"/zomo-*.log | sort | tail -1)"
  milestones="$(sed -n 's/.*\[boot\] \(.*\)$/\1/p' "$log" | paste -sd ';' -)"
  echo "run $i: revealed after ${ms} ms  [${milestones}]"
  [ "$ms" -lt "$best" ] && best=$ms
done
awk -v b="$best" -v g="$goal_ms" 'BEGIN { printf "start-up to revealed main window: best %d ms, goal %d ms, ratio %.2f (<= 1.00 meets the goal)\n", b, g, b / g }'
