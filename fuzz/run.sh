#!/usr/bin/env bash
# Fuzzes the parsers of outside text: fuzz/run.sh SECONDS [target...]
# Builds the libFuzzer targets with clang and the address and undefined-behaviour sanitizers in a
# build folder of their own (build-fuzz/, never the main build), then runs each target for SECONDS
# on a scratch copy of its seed corpus (fuzz/corpus/<target>), with the words of
# fuzz/dict/<target>.dict when there is one. Inputs that break a target are kept
# in build-fuzz/findings/<target>/; the exit status is 1 when any target found something.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
FUZZ_DIR="${DECLARATII_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECONDS_EACH="${1:-}"
if ! [[ "$SECONDS_EACH" =~ ^[0-9]+$ ]]; then
  echo "Folosire: fuzz/run.sh SECUNDE [tinta...]; tinte: $(ls "$ROOT/fuzz/corpus" | tr '\n' ' ')" >&2
  exit 2
fi
shift
if [ $# -gt 0 ]; then TARGETS=("$@"); else mapfile -t TARGETS < <(ls "$ROOT/fuzz/corpus"); fi
for t in "${TARGETS[@]}"; do
  [ -d "$ROOT/fuzz/corpus/$t" ] || { echo "Tinta necunoscuta: $t" >&2; exit 2; }
done

# clang's libFuzzer and sanitizer runtimes.
need=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" || exit 1
fi

export CCACHE_BASEDIR="$ROOT"
if [ ! -f "$FUZZ_DIR/build.ninja" ]; then
  cmake -S "$ROOT" -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DDECLARATII_FUZZ=ON \
        -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null || exit 1
fi
cmake --build "$FUZZ_DIR" -j "$(nproc)" --target "${TARGETS[@]/#/fuzz_}" || exit 1

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/fuzz/lsan.supp:print_suppressions=0}"
# The readers take files: scratch files in memory keep the disk out of the measure.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
status=0
summary=()
for t in "${TARGETS[@]}"; do
  work="$FUZZ_DIR/corpus-work/$t"
  findings="$FUZZ_DIR/findings/$t"
  mkdir -p "$work" "$findings"
  log="$FUZZ_DIR/fuzz-$t.log"
  dict=()
  [ -f "$ROOT/fuzz/dict/$t.dict" ] && dict=(-dict="$ROOT/fuzz/dict/$t.dict")
  echo "== $t: $SECONDS_EACH s"
  "$FUZZ_DIR/fuzz/fuzz_$t" "${dict[@]}" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$ROOT/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  took=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' | grep -o '[0-9]*' | tail -1)
  if [ $rc -eq 0 ]; then
    summary+=("$t: ${took:-$SECONDS_EACH} s, ${runs:-?} runs, nothing found")
  else
    status=1
    summary+=("$t: finding after ${runs:-?} runs (exit $rc), see $log and $findings/")
    grep -m1 -E 'ERROR:|runtime error|FUZZ FINDING|Deadly signal' "$log" | sed 's/^/    /'
  fi
done
echo
printf '%s\n' "${summary[@]}"
exit $status
