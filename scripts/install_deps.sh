#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need, and the npm
# packages of resources/ (the user guide's fonts).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libplist-dev libsndfile1-dev libebur128-dev zlib1g-dev libglib2.0-dev
  zip unzip libcurl4-openssl-dev libssl-dev ca-certificates
  # The browser bridge's tests talk to it through clients nobody on this project wrote.
  python3 python3-websockets curl
)
# Node and npm fetch the web files' packages (the user guide's fonts). A Node installed from
# elsewhere that brings its own npm (and conflicts with Debian's npm package) is kept as it is.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
# Exactly the versions in resources/package-lock.json; the build reads resources/node_modules.
(cd "$(dirname "$0")/../resources" && npm ci --no-audit --no-fund)
