#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine:
# the Debian packages (when missing), moto, the AWS emulator the end-to-end
# tests run on (pip, when missing), and the npm packages (npm ci, when missing).
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config gperf
  clang-16 libclang-rt-16-dev llvm
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcurl4-openssl-dev libbrotli-dev nlohmann-json3-dev libssl-dev libicu-dev
  libgtest-dev libgmock-dev
  webkit2gtk-driver xvfb xauth xdotool x11-utils xdg-utils ca-certificates
  librsvg2-bin fonts-symbola fonts-noto-color-emoji
  awscli
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

# moto with its server (moto_server), the AWS emulator of the end-to-end
# tests. A machine that has it needs no package index; where it is missing and
# pip cannot get it, the other layers still run (the end-to-end layer then
# fails, saying what is missing).
if command -v moto_server >/dev/null && python3 -c 'import moto.server' 2>/dev/null; then
  echo "moto $(python3 -c 'import moto; print(moto.__version__)') is installed"
else
  echo "moto is missing: installing it with pip (moto[server])"
  if ! python3 -m pip --version >/dev/null 2>&1; then
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q python3-pip || true
  fi
  python3 -m pip install --quiet 'moto[server]>=5.1,<6' 2>/dev/null \
    || python3 -m pip install --quiet --break-system-packages 'moto[server]>=5.1,<6' \
    || echo "could not install moto (pip install 'moto[server]'): the end-to-end tests need it" >&2
  command -v moto_server >/dev/null || echo "moto_server is not on PATH: the end-to-end tests need it" >&2
fi

command -v node >/dev/null || { echo "node (20) is required" >&2; exit 1; }
for dir in . tests/e2e; do
  if [ -f "$dir/package-lock.json" ] && [ ! -d "$dir/node_modules" -o "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund)
  fi
done
