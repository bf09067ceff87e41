#!/usr/bin/env bash
# Builds the program and starts it: installs what is missing (Debian packages,
# npm packages), builds the web interface into build/, then the executable into
# build-native/, and opens its window. Without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

echo "== building the web interface (build/)"
npm run build

echo "== building the executable (build-native/)"
cmake -S . -B build-native -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build build-native --target pellmoran-aws -j"$(nproc)"

echo "== starting build-native/pellmoran-aws"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "(no display: running under Xvfb)"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build-native/pellmoran-aws
fi
exec build-native/pellmoran-aws
