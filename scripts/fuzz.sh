#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 16, in build-fuzz/) and runs each on its
# seed corpus, one after the other.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS per target (default 180); TARGETs by name (profiles, command_args,
# url_scope, assets, xml_texts, credential_process, http_answers, sso_cache,
# oidc_answer, web_identity, ...; default all of them).
# A crash, a broken property, a leak, one input that takes longer than 10 s or
# more than 2 GB of memory fails the run. The input that did it is kept under
# build-fuzz/fuzz/findings/<target>/ and named in the output: fix the fault,
# add a test, and add the input to tests/fuzz/corpus/<target>/ so that it stays
# found. Inputs the fuzzer finds that reach new code go to build-fuzz/fuzz/work/
# (not to the seeds in the repository).
set -uo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET="${1:-180}"
shift || true
# PELLMORAN_FUZZ_BUILD: the build folder (default build-fuzz/); PELLMORAN_FUZZ_JOBS: build jobs.
BUILD="${PELLMORAN_FUZZ_BUILD:-build-fuzz}"
JOBS="${PELLMORAN_FUZZ_JOBS:-$(nproc)}"

# clang 16 (Debian 12's clang-16): the default clang 14 refuses parts of
# C++20 that the program's compiler takes (captured structured bindings).
CC_FUZZ="${PELLMORAN_FUZZ_CC:-clang-16}"
CXX_FUZZ="${PELLMORAN_FUZZ_CXX:-clang++-16}"
if ! command -v "$CXX_FUZZ" >/dev/null; then
  echo "fuzz: $CXX_FUZZ is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
# A new folder gets clang and the fuzz targets alone; a folder made before (the
# test command's build-asan/, which holds the sanitizer tests too) keeps its
# settings.
if [ -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -DPELLMORAN_FUZZ=ON >/dev/null || exit 1
else
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$CC_FUZZ" -DCMAKE_CXX_COMPILER="$CXX_FUZZ" \
    -DPELLMORAN_FUZZ=ON -DPELLMORAN_TESTS=OFF >/dev/null || exit 1
fi
cmake --build "$BUILD" -j"$JOBS" --target fuzz_targets || exit 1

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

# The longest input each target is given.
max_len() {
  case "$1" in
    xml_texts) echo 65536 ;;
    command_args) echo 16384 ;;
    profiles) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

# The profile reader's target writes its files for every input: in memory when it can.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=()
for t in "${targets[@]}"; do
  bin="$BUILD/fuzz/fuzz_$t"
  seeds="tests/fuzz/corpus/$t"
  if [ ! -x "$bin" ] || [ ! -d "$seeds" ]; then
    echo "fuzz: no target $t" >&2
    failed+=("$t")
    continue
  fi
  work="$BUILD/fuzz/work/$t"
  findings="$BUILD/fuzz/findings/$t"
  mkdir -p "$work" "$findings"
  log="$BUILD/fuzz/$t.log"
  echo "fuzz: $t for ${SECONDS_PER_TARGET} s"
  if "$bin" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$t")" \
    -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$seeds" >"$log" 2>&1; then
    grep -E "^stat::(number_of_executed_units|new_units_added)" "$log" | tr '\n' ' '
    echo
  else
    echo "fuzz: $t FAILED; the end of its log ($log):"
    tail -n 40 "$log"
    ls -1 "$findings" | sed "s|^|fuzz: kept input $findings/|"
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: every target ran clean"
