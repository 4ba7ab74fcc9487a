#!/usr/bin/env bash
# Runs the codec benchmark and Erlang/OTP's aligned PER codec on the same
# values, one after the other, so that both see the same machine load, and
# prints per value and operation kelvad's rate, the reference's and their ratio.
# usage: bench/asn1/side_by_side.sh [build folder, default build/native] [benchmark options...]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build/native}
shift || true
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/asn1/asn1_codec_bench" --benchmark_min_time=1 \
  --benchmark_filter='Success|Create|Large|Query|RtpExt' \
  --benchmark_out="$work/kelvad.json" --benchmark_out_format=json "$@" >/dev/null
escript "$top/bench/asn1/erlang_reference.escript" "$top/tests/asn1/lgcp_subset.asn" \
  "$top/protocol" "$top/tests/protocol/fuzz_seeds/lgcp_aligned" >"$work/reference.txt" 2>/dev/null
python3 - "$work/kelvad.json" "$work/reference.txt" <<'PY'
import json, re, sys
names = {"SuccessResponse": "success_response", "CreateCommand": "create_command",
         "LargeList": "large_list", "QuerySignal": "query_signal", "RtpExtSignal": "rtpext_signal"}
ops = {"Encode": "encode", "Decode": "decode", "RoundTrip": "round trip"}
ours = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
        continue
    m = re.match(r"BM_(Encode|Decode|RoundTrip)(\w+?)(_median)?$", b["name"].split("/")[0])
    if m:
        ours[(names[m.group(2)], ops[m.group(1)])] = b["per_second"] / 1e6
ref = {}
for line in open(sys.argv[2]):
    m = re.match(r"erlang (\S+)\s+encode\s+(\S+) M/s\s+decode\s+(\S+) M/s\s+round trip\s+(\S+) M/s", line)
    if m:
        for op, v in zip(("encode", "decode", "round trip"), m.groups()[1:]):
            ref[(m.group(1), op)] = float(v)
print(f"{'value':18} {'operation':10} {'kelvad M/s':>11} {'reference M/s':>14} {'ratio':>6}")
for value in names.values():
    for op in ops.values():
        if (value, op) in ours and (value, op) in ref:
            k, r = ours[(value, op)], ref[(value, op)]
            print(f"{value:18} {op:10} {k:11.3f} {r:14.3f} {k / r:6.2f}")
PY
