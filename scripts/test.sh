#!/usr/bin/env bash
# The whole test suite: native, sanitizers, the board's CPU under qemu, the
# fuzz targets for a bounded time, and the packages made from the native and
# the board's builds (no build of their own). Fails when any step fails.
#
# A configuration's tests run while the next configuration builds: the tests
# spend much of their time waiting on the daemons they start, and the build
# runs at a lower priority, so it takes the processor time the tests leave.
# KELVAD_OVERLAP=0 runs everything one step after the other.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" || exit 1

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
configs=${KELVAD_CONFIGS:-native asan ppc fuzz package}
root=${KELVAD_BUILD_ROOT:-$top/build}
overlap=${KELVAD_OVERLAP:-1}
jobs=$(nproc)
mkdir -p "$root"
suite_start=$SECONDS

declare -A build_seconds test_seconds
failed=()
passed_total=0
failed_total=0

# run_tests CONFIG: the configuration's tests, their output in a log; the
# seconds they took in a file beside it.
run_tests() {
  local config=$1 start=$SECONDS rc
  ctest --test-dir "$root/$config" --output-on-failure -j "$jobs" >"$root/$config.test.log" 2>&1
  rc=$?
  echo $((SECONDS - start)) >"$root/$config.test.seconds"
  return $rc
}

# The configuration whose tests run in the background, and their process.
running=""
running_pid=""

# finish_tests: waits for the background tests and prints their output whole.
finish_tests() {
  [ -n "$running" ] || return 0
  local rc
  wait "$running_pid"
  rc=$?
  echo "=== $running: test"
  cat "$root/$running.test.log"
  test_seconds[$running]=$(cat "$root/$running.test.seconds")
  count_results "$root/$running.test.log"
  [ $rc -eq 0 ] || failed+=("$running")
  running=""
  running_pid=""
}

# count_results LOG: adds ctest's closing counts to the suite's.
count_results() {
  local line total failures
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  [ -n "$line" ] || return 0
  failures=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  passed_total=$((passed_total + total - failures))
  failed_total=$((failed_total + failures))
}

for config in $configs; do
  if [ "$config" = package ]; then
    echo "=== package: the packages from build/native and build/ppc, and their test"
    start=$SECONDS
    "$top/tests/package/package_test.sh"
    rc=$?
    test_seconds[package]=$((SECONDS - start))
    if [ $rc -eq 0 ]; then
      passed_total=$((passed_total + 1))
    else
      failed_total=$((failed_total + 1))
      failed+=(package)
    fi
    continue
  fi
  echo "=== $config: build"
  start=$SECONDS
  nice -n 10 "$top/scripts/build.sh" "$config"
  rc=$?
  build_seconds[$config]=$((SECONDS - start))
  finish_tests
  if [ $rc -ne 0 ]; then
    failed+=("$config(build)")
    continue
  fi
  run_tests "$config" &
  running=$config
  running_pid=$!
  [ "$overlap" = 1 ] || finish_tests
done
finish_tests

echo "=== seconds per configuration (build, test; the tests of one overlap the next one's build)"
for config in $configs; do
  printf '%-8s build %5s  test %5s\n' "$config" "${build_seconds[$config]:--}" "${test_seconds[$config]:--}"
done
echo "whole suite: $((SECONDS - suite_start)) s"
if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED configurations: ${failed[*]}"
  echo "suite: $passed_total passed, $failed_total failed"
  exit 1
fi
echo "all configurations passed: $configs"
echo "suite: $passed_total passed, $failed_total failed"
