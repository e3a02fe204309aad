#!/usr/bin/env bash
# Installs the Debian packages the station and its tests need, when missing.
# Usage: scripts/packages.sh run|test
set -euo pipefail

run_packages=(build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev qt6-httpserver-dev qt6-websockets-dev
  libsqlite3-dev libpq-dev libcups2-dev libzint-dev
  fonts-dejavu-core fonts-dejavu-extra fonts-wqy-microhei)
test_packages=(googletest libgtest-dev libbenchmark-dev
  postgresql-15 postgresql-15-orafce cups cups-client socat poppler-utils
  libzxing-dev chromium)

# Node.js and npm run the OPC UA server of the demo's Asuan line and of the
# tests (node-opcua) and the dashboard's browser test; a Node.js of another
# source (nodesource) that brings its own npm is kept.
command -v npm >/dev/null 2>&1 || run_packages+=(nodejs npm)
# clang and its libFuzzer runtime for the fuzz runs (OPC decoder, device parsers).
test_packages+=(clang-14 libclang-rt-14-dev)

wanted=("${run_packages[@]}")
[ "${1:-run}" = test ] && wanted+=("${test_packages[@]}")

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing Debian packages: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
