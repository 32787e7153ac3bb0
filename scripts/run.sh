#!/usr/bin/env bash
# Builds Vornak 140 (Release): the CLAP plug-in, the VST3 and LV2 bundles and the tools vornak-host
# and vornak-ir. Installs the plug-in for this user as ~/.clap/Vornak140.clap and the bundles
# ~/.vst3/Vornak140.vst3 and ~/.lv2/Vornak140.lv2 (or into DIR/lib/clap, DIR/lib/vst3 and
# DIR/lib/lv2 with --prefix DIR), then loads the installed file with vornak-host twice: it prints
# what a host sees (descriptor, parameters, ports, latency, tail, state), then renders a short demo
# phrase through the plate into build/release/vornak140-demo.wav. The tools stay in
# build/release/tools.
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

scripts/install-deps.sh build

if [[ -n $prefix ]]; then
  install_prefix=$prefix clap_dir=lib/clap vst3_dir=lib/vst3 lv2_dir=lib/lv2
else
  # CLAP, VST3 and LV2 hosts on Linux look in ~/.clap, ~/.vst3 and ~/.lv2 for the current user's
  # plug-ins.
  install_prefix=$HOME clap_dir=.clap vst3_dir=.vst3 lv2_dir=.lv2
fi

build=build/release
# The tests and benchmarks stay in the build only while every tool they need is installed
# (scripts/install-deps.sh test); building the plug-in needs none of them.
tests=OFF
if scripts/install-deps.sh --check test; then tests=ON; fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORNAK_TESTS=$tests -DVORNAK_BENCH=$tests \
  -DVORNAK_CLAP_INSTALL_DIR="$clap_dir" -DVORNAK_VST3_INSTALL_DIR="$vst3_dir" -DVORNAK_LV2_INSTALL_DIR="$lv2_dir" >/dev/null
cmake --build "$build" -j "$(nproc)" --target Vornak140 Vornak140_vst3 Vornak140_lv2 vornak-host vornak-ir

# Everything is installed into a staging folder first, then copied next to each destination under a
# temporary name and only when every copy is complete renamed over the destinations: a failure
# leaves no half-installed bundle, and a host scanning meanwhile never sees half a file.
stage=$(mktemp -d)
temps=()
trap 'rm -rf "$stage" "${temps[@]}"' EXIT
cmake --install "$build" --prefix "$stage" --component plugin >/dev/null
mapfile -t files < <(cd "$stage" && find . -type f -printf '%P\n' | sort)
for file in "${files[@]}"; do
  dest=$install_prefix/$file
  mkdir -p "$(dirname "$dest")"
  temps+=("$(dirname "$dest")/.$(basename "$dest").new$$")
  cp "$stage/$file" "${temps[-1]}"
done
for i in "${!files[@]}"; do
  mv -f "${temps[i]}" "$install_prefix/${files[i]}"
  echo "installed $install_prefix/${files[i]}"
done
temps=()
installed="$install_prefix/$clap_dir/Vornak140.clap"

echo
"$build/tools/vornak-host" "$installed"
echo
demo=$PWD/$build/vornak140-demo.wav
"$build/tools/vornak-host" "$installed" --render --out "$demo" --force
echo
echo "Listen to the demo: $demo"
