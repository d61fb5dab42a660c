#!/usr/bin/env bash
# Installs the dependencies, builds the Brimlet Pro bundle and the renderer in release mode,
# generates a short test signal and renders it through the bundle with a factory preset,
# printing peak, true peak and integrated loudness of input and output.
#
#   bash scripts/run.sh [PRESET] [more clap-render options...]
#
# PRESET defaults to mastering-gentle; e.g. `bash scripts/run.sh acoustic-drum-bus
# --oversampling maximum --param "Input Gain=3"`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh

preset="${1:-mastering-gentle}"
if [ "$#" -gt 0 ]; then shift; fi

cmake --preset release
cmake --build --preset release -j "${JOBS:-$(nproc)}" --target brimlet_pro clap-render

build=build/release
bundle="$build/products/brimlet_pro/brimlet_plugin/brimlet_pro.clap"
render="$build/tools/clap_render/clap-render"
demo="$build/demo"
mkdir -p "$demo"
# The plug-in's log goes beside the demo files rather than into the user's log folder.
export ZORV_LOG_DIR="${ZORV_LOG_DIR:-$demo/logs}"
# Only warnings and errors of the plug-in on the terminal, so that the levels stand out.
export ZORV_LOG="${ZORV_LOG-warn}"

"$render" --generate "$demo/test_signal.wav" --seconds 8
echo
"$render" "$bundle" "$demo/test_signal.wav" "$demo/test_signal_${preset}.wav" --preset "$preset" "$@"
