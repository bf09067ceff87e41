#!/usr/bin/env bash
# The end-to-end layer in one command: services, Xvfb, WebKitWebDriver, the suite.
#   tests/e2e/run.sh [test files...]
set -euo pipefail
files=()
for f in "$@"; do files+=("$(realpath "$f")"); done
cd "$(dirname "$0")"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
exec node harness/run.js "${files[@]}"
