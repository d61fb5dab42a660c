#!/usr/bin/env bash
# Installs the dependencies, builds everything in release mode and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
preset="${1:-release}"
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
# The tests run with a home of their own (HOME and every XDG folder in a scratch folder, removed
# afterwards), so that they never touch the user's own folders; the build above keeps the real
# home, where the compiler cache's settings live.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
source scripts/scratch_home.sh
use_scratch_home "$scratch"
ctest --preset "$preset" -j "$(nproc)"
