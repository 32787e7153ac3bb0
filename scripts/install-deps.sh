#!/usr/bin/env bash
# Installs the Debian packages (Debian 12 or 13) that a command of this project needs:
#   scripts/install-deps.sh build   building the plug-in, the VST3 and LV2 bundles and the tools, running
#                                   them and making the packages (scripts/run.sh, scripts/package.sh)
#   scripts/install-deps.sh test    that and the test tools: GoogleTest, Google Benchmark, Xvfb,
#                                   valgrind, clang with its fuzzer runtime, lintian, lilv and
#                                   sord_validate for the LV2 side (scripts/test.sh)
#   scripts/install-deps.sh --check test   installs nothing: status 0 when every package is there
# Asks apt only for what is missing, without recommended extras. As root it installs directly,
# otherwise through sudo; with neither it names the packages to install and exits with status 1.
set -euo pipefail
me=install-deps.sh

check_only=0
if [[ ${1:-} == --check ]]; then check_only=1; shift; fi
need=${1:-test}
build_packages=(
  build-essential cmake pkg-config
  dpf-source juce-modules-source-data
  libcairo2-dev libx11-dev libstb-dev
  libsndfile1-dev
  lv2-dev
  dpkg-dev
)
test_packages=(
  liblilv-dev sordi
  googletest libgtest-dev libbenchmark-dev
  libxtst-dev fonts-dejavu-core
  libfftw3-dev libzita-convolver-dev
  xvfb xauth x11-utils locales
  clang
  valgrind
  lintian
)
case $need in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [--check] [build | test]" >&2; exit 2 ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# The fuzzers' runtime comes with the clang that the release calls plain "clang" (14 on Debian 12,
# 19 on Debian 13), under a name that carries its version.
clang_runtime() {
  local version
  if installed clang; then
    version=$(dpkg-query -W -f='${Depends}' clang | grep -o 'clang-[0-9]\+' | head -1)
  else
    version=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: \(clang-[0-9]\+\)$/\1/p' | head -1)
  fi
  [[ -n $version ]] && echo "libclang-rt-${version#clang-}-dev"
}

# Without package lists the runtime's name is known only after apt-get update: a stand-in until then.
unknown_runtime=libclang-rt-VERSION-dev
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if [[ $need == test ]]; then
  runtime=$(clang_runtime || echo "$unknown_runtime")
  installed "$runtime" || missing+=("$runtime")
fi

if ((check_only)); then
  ((${#missing[@]} == 0))
  exit
fi

as_root=()
if ((${#missing[@]})) && [[ $(id -u) != 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "$me: ${#missing[@]} Debian packages are missing and there is no sudo; as root run:" \
      "apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
apt() { # apt-get arguments...: quiet, but the log is shown when apt fails
  if ! DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=900 "$@" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "$me: apt-get $1 failed" >&2
    exit 1
  fi
}

if ((${#missing[@]})); then
  start=$SECONDS
  echo "$me: updating the package lists"
  apt update
  if [[ " ${missing[*]} " == *" $unknown_runtime "* ]]; then
    runtime=$(clang_runtime) || { echo "$me: this release offers no clang package" >&2; exit 1; }
    missing=("${missing[@]/$unknown_runtime/$runtime}")
  fi
  count=$(apt-get -s -o Debug::NoLocking=1 install --no-install-recommends "${missing[@]}" 2>/dev/null | grep -c '^Inst ' || true)
  echo "$me: installing ${missing[*]} ($count packages with what they need)"
  apt install -y --no-install-recommends "${missing[@]}"
  echo "$me: installed $count packages in $((SECONDS - start)) s"
fi

# The state tests run one case under a comma-decimal locale.
if [[ $need == test ]] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  if [[ $(id -u) != 0 && ${#as_root[@]} == 0 ]]; then
    echo "$me: the tests need the de_DE.UTF-8 locale; as root run: sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen && locale-gen" >&2
    exit 1
  fi
  "${as_root[@]}" sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  "${as_root[@]}" locale-gen >/dev/null
fi
