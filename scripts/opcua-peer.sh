#!/usr/bin/env bash
# Installs the OPC UA test peer (node-opcua, a pinned version) into
# BUILD_DIR/opcua-peer, with npm's cache inside the build tree too; does
# nothing when that version is already there.
# Usage: scripts/opcua-peer.sh BUILD_DIR
set -euo pipefail
version=2.187.26
dir="$1/opcua-peer"
installed="$dir/node_modules/node-opcua/package.json"
if [ -f "$installed" ] && grep -q "\"version\": \"$version\"" "$installed"; then
  exit 0
fi
command -v npm >/dev/null || { echo "npm is needed for the OPC UA tests (Node.js 20)" >&2; exit 1; }
mkdir -p "$dir"
[ -f "$dir/package.json" ] || echo '{ "name": "kaldo-opcua-peer", "private": true }' > "$dir/package.json"
echo "Installing node-opcua $version into $dir"
npm install --prefix "$dir" --cache "$1/npm-cache" --no-audit --no-fund --loglevel=error \
  --prefer-offline "node-opcua@$version" >/dev/null
