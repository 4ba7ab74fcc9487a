#!/usr/bin/env bash
# build.sh CONFIG: configures and builds one configuration into build/CONFIG.
#   native  optimised with debug info
#   asan    AddressSanitizer + UndefinedBehaviorSanitizer
#   ppc     the board's CPU, cross-built; tests run under qemu-ppc
#   fuzz    libFuzzer targets, built with clang
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
config=${1:?usage: build.sh native|asan|ppc|fuzz}
dir="${KELVAD_BUILD_ROOT:-$top/build}/$config"
# Line tables are enough for backtraces and sanitizer reports, and full debug
# information made the suite's builds a third slower. KELVAD_DEBUG_INFO=-g
# gives a build to step through in a debugger.
debug=${KELVAD_DEBUG_INFO:--g1}
args=(-G Ninja -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $debug -DNDEBUG"
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $debug -DNDEBUG")
# A fresh build (CI sets CI) compiles in unity batches, which halves it; a
# developer's tree compiles file by file, so that an edit recompiles only its
# file. KELVAD_UNITY=ON or OFF chooses.
unity=${KELVAD_UNITY:-$([ -n "${CI:-}" ] && echo ON || echo OFF)}
args+=(-DKELVAD_UNITY="$unity")
target=all
case "$config" in
  native) ;;
  asan)   args+=(-DKELVAD_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$debug -O1" -DCMAKE_C_FLAGS_DEBUG="$debug -O1") ;;
  ppc)    args+=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/powerpc-linux-gnu.cmake") ;;
  fuzz)   args+=(-DKELVAD_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
          target=kelvad_fuzz_targets ;;
  *) echo "build.sh: unknown configuration '$config'" >&2; exit 2 ;;
esac
cmake "${args[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "$target"
