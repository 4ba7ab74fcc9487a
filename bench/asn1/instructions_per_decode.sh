#!/usr/bin/env bash
# Instructions per decode of each benchmark value, counted by callgrind:
# everything one decode runs (making the value, decoding, destroying it),
# averaged over the benchmark's decodes. Repeatable on a loaded machine,
# unlike wall time.
# usage: bench/asn1/instructions_per_decode.sh [build folder, default build/native]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build/native}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for value in SuccessResponse CreateCommand LargeList QuerySignal RtpExtSignal; do
  valgrind --tool=callgrind --callgrind-out-file="$work/out" --toggle-collect="*decodeOnce*" --compress-strings=no \
    "$build/bench/asn1/asn1_codec_bench" --benchmark_filter="^BM_Decode$value\$" --benchmark_min_time=0.02 \
    >/dev/null 2>"$work/log"
  total=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log")
  calls=$(awk '/^cfn=/ {f = /decodeOnce/; next} f && /^calls=/ {split($1, a, "="); s += a[2]; f = 0} END {print s}' "$work/out")
  printf '%-16s %10.0f\n' "$value" "$(echo "$total / $calls" | bc -l)"
done
