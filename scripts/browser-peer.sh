#!/usr/bin/env bash
# Installs playwright-core (the version of tests/dashboard/package-lock.json)
# into BUILD_DIR/browser-peer, with npm's cache inside the build tree; the
# dashboard's browser test drives Debian's chromium (/usr/bin/chromium) with
# it and never downloads a browser. Does nothing when that lock is installed.
# Usage: scripts/browser-peer.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1/browser-peer"
lock="$root/tests/dashboard/package-lock.json"
if [ -f "$dir/node_modules/.package-lock.json" ] && cmp -s "$lock" "$dir/package-lock.json"; then
  exit 0
fi
command -v npm >/dev/null || { echo "npm is needed for the dashboard's browser test (Node.js 20)" >&2; exit 1; }
mkdir -p "$dir"
cp "$root/tests/dashboard/package.json" "$lock" "$dir/"
echo "Installing playwright-core into $dir"
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix "$dir" --cache "$1/npm-cache" --no-audit --no-fund \
  --loglevel=error --prefer-offline >/dev/null
