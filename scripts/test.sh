#!/usr/bin/env bash
# Builds everything and runs every test layer: C++ (GoogleTest through ctest,
# also under AddressSanitizer and UndefinedBehaviorSanitizer), the fuzz targets
# for a few seconds each, web (Vitest) and end-to-end (the real executable under
# WebKitWebDriver and Xvfb against local AWS emulators). Installs what is
# missing first.
# Prints each layer's result; exits non-zero when any layer fails.
set -uo pipefail
cd "$(dirname "$0")/.."
JOBS="$(nproc)"

declare -a NAMES=() RESULTS=() TIMES=()
failed=0
started=$SECONDS
record() {
  NAMES+=("$1"); RESULTS+=("$2"); TIMES+=("$((SECONDS - started))s"); started=$SECONDS
  [ "$2" = passed ] || failed=1
  echo "== $1: $2"
}
step() { echo; echo "== $*"; started=$SECONDS; }
# What failed is repeated after the summary: a long log is often read from its end.
declare -a FAILURES=()
LOGS="$(mktemp -d)"
trap 'rm -rf "$LOGS"' EXIT
# keep_failures LAYER LOG REGEX [LINES-AFTER]: the lines of LOG that name a failure.
keep_failures() {
  local line
  while IFS= read -r line; do
    [ "$line" = "--" ] || FAILURES+=("$1: $line")
  done < <(sed 's/\x1b\[[0-9;]*m//g' "$2" | grep -E -A"${4:-0}" "$3" | head -n 40)
}
# run_ctest DIR NAME BUILT: the C++ tests of one build folder, as the layer NAME.
run_ctest() {
  if [ "$3" != 1 ]; then record "$2" "not run (build failed)"
  elif ctest --test-dir "$1" --output-on-failure -j"$JOBS" --timeout 300 2>&1 | tee "$LOGS/ctest"; then record "$2" passed
  else record "$2" failed; keep_failures "$2" "$LOGS/ctest" '^[[:space:]]*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|Not Run)'
  fi
}

step "installing dependencies"
if ! bash scripts/install-deps.sh; then
  echo "installing dependencies failed" >&2
  exit 1
fi

step "building the web interface (build/)"
if npm run build; then web_built=1; record "web build" passed; else web_built=0; record "web build" failed; fi

step "building the executable and the C++ tests (build-native/)"
native_built=0
if [ "$web_built" = 1 ] \
  && cmake -S . -B build-native -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
  && cmake --build build-native -j"$JOBS"; then
  native_built=1; record "C++ build" passed
else
  record "C++ build" failed
fi

step "C++ tests (ctest)"
run_ctest build-native "C++ tests (ctest)" "$native_built"

# The C++ tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# and the fuzz targets of the parsers of outside input, from one clang build of
# the libraries (build-asan/: the test programs and the fuzz targets only, not
# the executable; unoptimised, which builds fastest). A finding fails the test
# or the target that met it.
step "building the C++ tests under the sanitizers and the fuzz targets (build-asan/, clang 16)"
asan_built=0
if [ "$web_built" = 1 ] \
  && cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
       -DPELLMORAN_SANITIZE=ON -DPELLMORAN_FUZZ=ON \
  && cmake --build build-asan -j"$JOBS" --target pellmoran_tests fuzz_targets; then
  asan_built=1; record "sanitizer build" passed
else
  record "sanitizer build" failed
fi

step "C++ tests under the sanitizers (ctest, build-asan/)"
run_ctest build-asan "C++ tests (sanitizers)" "$asan_built"

# A few seconds each on their corpus: an input that once broke a parser stays
# in the corpus and is tried again on every run.
step "fuzz targets, a few seconds each on their corpus (scripts/fuzz.sh)"
if [ "$asan_built" = 1 ]; then
  if PELLMORAN_FUZZ_BUILD=build-asan bash scripts/fuzz.sh 5; then
    record "fuzz targets (smoke)" passed
  else
    record "fuzz targets (smoke)" failed
  fi
else
  record "fuzz targets (smoke)" "not run (build failed)"
fi

step "web tests (vitest)"
# A slow or busy machine (CI may have two cores) must not turn a test's first,
# cold import of the AWS SDK into a time-out.
if npm test -- --testTimeout=30000 2>&1 | tee "$LOGS/vitest"; then record "web tests (vitest)" passed
else record "web tests (vitest)" failed; keep_failures "web tests (vitest)" "$LOGS/vitest" '^ *FAIL |Unhandled (Error|Rejection)' 1
fi

step "end-to-end tests (WebKitWebDriver, Xvfb, AWS emulators)"
if [ "$native_built" = 1 ]; then
  if bash tests/e2e/run.sh 2>&1 | tee "$LOGS/e2e"; then
    record "end-to-end tests" passed
  else
    record "end-to-end tests" failed
    keep_failures "end-to-end tests" "$LOGS/e2e" '^ *not ok |FAILED|secret scan FAILED|files failed'
  fi
else
  record "end-to-end tests" "not run (build failed)"
fi

# Benchmarks after the layers: printed for the reader, never a layer; a slow
# result or a missing tool fails nothing.
step "benchmarks (printed only)"
# Each beside its reference taken in the same run, the two in turn, 10 rounds
# (median, minimum, maximum); a few minutes in all.
if [ "$native_built" = 1 ]; then
  program="$PWD/build-native/pellmoran-aws"
  node bench/script_sizes.mjs || echo "script sizes: did not finish"
  if [ -x build-native/bench/bench_http_body ]; then
    timeout 300 build-native/bench/bench_http_body 64 10 || echo "HTTP body benchmark: did not finish"
  else
    echo "HTTP body benchmark: skipped (build-native/bench/bench_http_body was not built)"
  fi
  PELLMORAN_BINARY="$program" timeout 600 node bench/page_http_body.mjs 64 10 \
    || echo "page HTTP body benchmark: did not finish"
  # Cold start, memory, the bridge: beside a bare WebKitGTK window.
  PELLMORAN_BINARY="$program" timeout 900 node bench/page_bench.mjs 10 \
    || echo "page benchmarks: did not finish"
  # Large lists: the EC2 instance list with 1,000, 5,000 and 10,000 rows.
  PELLMORAN_BINARY="$program" timeout 600 node bench/page_tables.mjs 10 \
    || echo "table benchmark: did not finish"
  # 64 MiB, 256 MiB and 1 GiB in one start of the program; fewer rounds as they grow, to keep the step short
  PELLMORAN_BINARY="$program" timeout 1200 node bench/s3_object_transfer.mjs 64:5 256:3 1024:2 \
    || echo "S3 object transfer benchmark: did not finish"
else
  echo "benchmarks: skipped (the build failed)"
fi

echo
echo "== summary"
passed_count=0; failed_count=0
for i in "${!NAMES[@]}"; do
  printf '  %-28s %-24s %6s\n' "${NAMES[$i]}" "${RESULTS[$i]}" "${TIMES[$i]}"
  if [ "${RESULTS[$i]}" = passed ]; then passed_count=$((passed_count + 1)); else failed_count=$((failed_count + 1)); fi
done
echo "layers: $passed_count passed, $failed_count failed"
# The emulators the end-to-end layer ran against, as its run named them.
[ -f "$LOGS/e2e" ] && sed -n 's/^e2e: emulator versions: /emulators: /p' "$LOGS/e2e" | head -n 1
if [ "${#FAILURES[@]}" -gt 0 ]; then
  echo "what failed (the first lines of each failing layer; the whole text is above):"
  printf '  %s\n' "${FAILURES[@]}"
fi
exit "$failed"
