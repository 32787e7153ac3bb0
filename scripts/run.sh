#!/usr/bin/env bash
# Builds Vornak 140 (Release), installs the plug-in for this user as ~/.clap/Vornak140.clap
# (or as DIR/lib/clap/Vornak140.clap with --prefix DIR) and loads the installed file with
# vornak-host twice: it prints what a host sees (descriptor, parameters, ports, latency, tail,
# state), then renders a short demo phrase through the plate into build/release/vornak140-demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=""
while (($#)); do
  case "$1" in
    --prefix) prefix=${2:?--prefix needs a directory}; shift 2 ;;
    --prefix=*) prefix=${1#--prefix=}; shift ;;
    -h|--help) echo "usage: scripts/run.sh [--prefix DIR]"; exit 0 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh

if [[ -n $prefix ]]; then
  install_prefix=$prefix clap_dir=lib/clap vst3_dir=lib/vst3
else
  # CLAP and VST3 hosts on Linux look in ~/.clap and ~/.vst3 for the current user's plug-ins.
  install_prefix=$HOME clap_dir=.clap vst3_dir=.vst3
fi

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVORNAK_CLAP_INSTALL_DIR="$clap_dir" -DVORNAK_VST3_INSTALL_DIR="$vst3_dir" >/dev/null
cmake --build build/release -j "$(nproc)" --target Vornak140 vornak-host
cmake --install build/release --prefix "$install_prefix" --component plugin
installed="$install_prefix/$clap_dir/Vornak140.clap"

build/release/tools/vornak-host "$installed"
echo
demo=$PWD/build/release/vornak140-demo.wav
build/release/tools/vornak-host "$installed" --render --out "$demo" --force
echo
echo "Listen to the demo: $demo"
