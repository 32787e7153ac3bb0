#!/usr/bin/env bash
# Builds Vornak 140 for 64-bit ARM (aarch64) on this x86-64 Debian machine and tests it there under
# qemu-user: the whole test suite (the tools that tests start run under the emulator too), then the
# impulse response (vornak-ir) at several rates and DECAY settings and renders with automation at
# several block sizes, compared with the x86-64 build. Prints a table of bit comparisons.
#
# The aarch64 build must give, bit for bit, what x86-64's plain build gives (run here under
# qemu-x86_64 on a processor without AVX, so that every kernel and libm take their plain paths),
# and every render must be the same at every block size. x86-64's AVX2 and AVX-512 builds fuse
# multiply-adds, so on such a machine its own output differs from both in the last bits: that
# difference is shown relative to the peak and must stay within float accuracy.
#
# With --debian-root DIR it also makes the arm64 packages (scripts/package.sh --arch arm64) and tries
# them in a minimal Debian 12 arm64 system in DIR (made by debootstrap when DIR holds none, which
# downloads it from deb.debian.org): installs the tarball with install.sh --system and the .deb
# with dpkg, renders with the installed tools and compares the files with x86-64's, uninstalls and
# checks that nothing is left. Run as root.
#
# This changes the machine's package set-up, so it is not part of scripts/test.sh: it adds arm64 as
# a foreign architecture of dpkg, updates apt's package lists and installs the cross compilers,
# qemu-user-static and the arm64 libraries the build links; for --debian-root it also installs
# debootstrap and, where the kernel does not yet hand aarch64 programs to qemu, registers
# qemu-aarch64 with binfmt_misc (until the next boot). It says exactly what before it does
# anything, and asks (--yes: go on without asking).
#
#   scripts/test-arm64.sh [--yes] [--debian-root DIR]   (JOBS=N: N parallel jobs, default all)
set -euo pipefail
cd "$(dirname "$0")/.."

yes=0 root=""
while (($#)); do
  case "$1" in
    --yes|-y) yes=1; shift ;;
    --debian-root) root=${2:?--debian-root needs a folder}; shift 2 ;;
    -h|--help) sed -n '2,27s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "test-arm64.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

host_packages=(crossbuild-essential-arm64 qemu-user-static)
arm64_packages=(libcairo2-dev libx11-dev libxtst-dev libsndfile1-dev liblilv-dev libgtest-dev libbenchmark-dev
  libfftw3-dev libzita-convolver-dev)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
add_arch=0
dpkg --print-foreign-architectures | grep -qx arm64 || add_arch=1
missing=()
for p in "${host_packages[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${arm64_packages[@]}"; do installed "$p:arm64" || missing+=("$p:arm64"); done
binfmt=/proc/sys/fs/binfmt_misc
register=0 bootstrap=0
if [[ -n $root ]]; then
  [ "$(id -u)" -eq 0 ] || { echo "test-arm64.sh: --debian-root needs root (chroot)" >&2; exit 1; }
  installed debootstrap || missing+=(debootstrap)
  [[ -e $binfmt/qemu-aarch64 ]] || register=1
  [[ -x $root/usr/bin/dpkg ]] || bootstrap=1
fi

if ((add_arch || register || bootstrap || ${#missing[@]})); then
  echo "test-arm64.sh will change this machine:"
  ((add_arch)) && echo "  - add arm64 as a foreign architecture (dpkg --add-architecture arm64) and update apt's lists"
  ((${#missing[@]})) && echo "  - install: ${missing[*]}"
  ((register)) && echo "  - register qemu-aarch64 with the kernel's binfmt_misc until the next boot, so that aarch64 programs run in a chroot"
  ((bootstrap)) && echo "  - download a minimal Debian 12 arm64 system into $root (debootstrap, about 250 MB)"
  echo "  (undo: apt-get purge the :arm64 packages, then dpkg --remove-architecture arm64)"
  if ((!yes)); then
    if [[ ! -t 0 ]]; then
      echo "Not on a terminal: run it again with --yes to go on." >&2
      exit 1
    fi
    read -r -p "Go on? [y/N] " answer
    [[ $answer == [yY]* ]] || exit 1
  fi
  ((add_arch)) && $sudo dpkg --add-architecture arm64
  if ((add_arch || ${#missing[@]})); then
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  if ((register)); then
    [[ -e $binfmt/register ]] || mount -t binfmt_misc binfmt_misc "$binfmt"
    cat /usr/lib/binfmt.d/qemu-aarch64.conf >"$binfmt/register"
  fi
  if ((bootstrap)); then
    debootstrap --arch arm64 --variant=minbase --include=libcairo2,libx11-6,libsndfile1 bookworm "$root" \
      http://deb.debian.org/debian >"$arm-debootstrap.log" 2>&1 ||
      { echo "debootstrap failed (log: $arm-debootstrap.log)"; exit 1; }
  fi
fi
# The x86-64 build's own packages (and Xvfb for the editor tests).
scripts/install-deps.sh

jobs=${JOBS:-$(nproc)}
native=build/release
arm=build/arm64
echo "== x86-64 build ($native)"
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$native" -j "$jobs" --target Vornak140 vornak-host vornak-ir >/dev/null
echo "== aarch64 cross build ($arm)"
cmake -S . -B "$arm" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake >/dev/null
cmake --build "$arm" -j "$jobs" >/dev/null
readelf -h "$arm/src/plugin/Vornak140.clap" | grep -q 'Machine: *AArch64' || { echo "the cross build made no aarch64 plug-in"; exit 1; }

echo "== the test suite under qemu-aarch64"
suite=0
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$arm" -j "$jobs" --output-on-failure || suite=1

echo "== aarch64 against x86-64"
work=$arm/compare
rm -rf "$work"
mkdir -p "$work"
# The three builds compared: aarch64 under qemu, x86-64 as this processor runs it, and x86-64 on
# qemu's plain x86-64 processor (no AVX): the plain kernels, the plain libm.
run_build() { # build tool args...
  local build=$1 tool=$2; shift 2
  case $build in
    arm64) qemu-aarch64-static "$arm/tools/$tool" "$@" ;;
    x86) "$native/tools/$tool" "$@" ;;
    x86plain) qemu-x86_64-static -cpu qemu64 "$native/tools/$tool" "$@" ;;
  esac
}
clap_of() { case $1 in arm64) echo "$arm/src/plugin/Vornak140.clap" ;; *) echo "$native/src/plugin/Vornak140.clap" ;; esac; }

floats() { # WAV file: its 32-bit float samples, one a line
  local at
  at=$(grep -abo data "$1" | head -n1 | cut -d: -f1)
  od -An -v -tf4 -w4 -j $((at + 8)) "$1"
}
# "same bits", or the largest difference relative to the larger file's peak.
compare() { # a.wav b.wav
  if cmp -s "$1" "$2"; then echo "same bits"; return; fi
  paste <(floats "$1") <(floats "$2") | awk '
    { d = $1 - $2; if (d < 0) d = -d; if (d > m) m = d
      a = $1 < 0 ? -$1 : $1; if (a > p) p = a; b = $2 < 0 ? -$2 : $2; if (b > p) p = b }
    END { printf "differs by %.2g of peak\n", (p > 0 ? m / p : m) }'
}

failed=0
rows=()
row() { # case, aarch64 vs x86-64 plain, x86-64 (this processor) vs plain, aarch64 vs x86-64
  rows+=("$(printf '%-54s | %-28s | %-28s | %-28s' "$@")")
  [[ $2 == "same bits" ]] || failed=1
  local v
  for v in "$3" "$4"; do
    [[ $v == "same bits" ]] && continue
    [[ $v == "differs by "* ]] && awk -v x="${v#differs by }" 'BEGIN { exit !(x + 0 <= 1e-5) }' || failed=1
  done
}

# The response at three rates (one of them behind the resampler) and the whole DECAY range.
for setting in "44100 1" "48000 2" "96000 3.8"; do
  read -r rate decay <<<"$setting"
  for b in arm64 x86 x86plain; do
    run_build "$b" vornak-ir --rate "$rate" --decay "$decay" "$work/ir-$rate-$b.wav" >/dev/null &
  done
  wait
  row "vornak-ir --rate $rate --decay $decay" "$(compare "$work/ir-$rate-arm64.wav" "$work/ir-$rate-x86plain.wav")" \
    "$(compare "$work/ir-$rate-x86.wav" "$work/ir-$rate-x86plain.wav")" \
    "$(compare "$work/ir-$rate-arm64.wav" "$work/ir-$rate-x86.wav")"
done

# Renders of the demo phrase with every parameter automated, DECAY jumping (a crossfade) and the
# pre-delay gliding, at block sizes from one sample up; and a 96 kHz input through the resampler.
# shellcheck disable=SC2054 # the commas are the options' own
automation=(--automate mix=0:10,3:70 --automate decay=0:1.5,2:1.5,2:3 --automate pre-delay=0:0,4:40
  --automate bass-cut=0:0,3:2 --automate output=0:0,5:-6)
renders=("--block 1" "--block 37" "--block 256" "--block 4096" "--in $work/ir-96000-x86.wav --decay 2.5 --block 128")
labels=("demo, all automated, --block 1" "demo, all automated, --block 37" "demo, all automated, --block 256"
  "demo, all automated, --block 4096" "96 kHz input, mix automated, --block 128")
for i in "${!renders[@]}"; do
  read -r -a options <<<"${renders[$i]}"
  extra=("${automation[@]}")
  # shellcheck disable=SC2054
  [[ ${options[0]} == --in ]] && extra=(--automate mix=0:20,6:80)
  for b in arm64 x86 x86plain; do
    run_build "$b" vornak-host "$(clap_of "$b")" --render "${options[@]}" "${extra[@]}" \
      --out "$work/render-$i-$b.wav" >/dev/null &
  done
  wait
  row "vornak-host: ${labels[$i]}" "$(compare "$work/render-$i-arm64.wav" "$work/render-$i-x86plain.wav")" \
    "$(compare "$work/render-$i-x86.wav" "$work/render-$i-x86plain.wav")" \
    "$(compare "$work/render-$i-arm64.wav" "$work/render-$i-x86.wav")"
done
# The same render at every block size, in each build.
for b in arm64 x86 x86plain; do
  same="same bits"
  for i in 0 1 3; do
    cmp -s "$work/render-$i-$b.wav" "$work/render-2-$b.wav" || same="differs (render $i)"
  done
  [[ $same == "same bits" ]] || failed=1
  rows+=("$(printf '%-54s | %s' "blocks 1, 37, 4096 against 256 ($b)" "$same")")
done

if [[ -n $root ]]; then
  echo "== the arm64 packages in a Debian arm64 system ($root)"
  scripts/package.sh --arch arm64 >/dev/null
  version=$(sed -n 's/^project(Vornak140 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  inside=/tmp/vornak-arm64-test
  rm -rf "${root:?}$inside"
  mkdir -p "$root$inside"
  cp "dist/Vornak140-$version-linux-aarch64.tar.gz" "dist/vornak140_${version}_arm64.deb" "$root$inside/"
  # The render of the demo phrase above at 256 frames, and the 44.1 kHz response.
  demo=(--render --block 256 "${automation[@]}")
  chroot "$root" /bin/sh -ec "cd $inside; tar xzf Vornak140-$version-linux-aarch64.tar.gz
    (cd Vornak140-$version && ./install.sh --system) >/dev/null
    test \"\$(uname -m)\" = aarch64
    vornak-host ${demo[*]} --out tarball.wav >/dev/null
    vornak-ir --rate 44100 --decay 1 ir.wav >/dev/null
    (cd Vornak140-$version && ./install.sh --system --uninstall) >/dev/null
    ! ls /usr/local/lib/clap /usr/local/lib/vst3 /usr/local/lib/lv2 /usr/local/bin/vornak-host 2>/dev/null
    dpkg -i vornak140_${version}_arm64.deb >/dev/null
    test -f /usr/lib/vst3/Vornak140.vst3/Contents/aarch64-linux/Vornak140.so
    vornak-host ${demo[*]} --out deb.wav >/dev/null
    dpkg --purge vornak140 >/dev/null
    ! ls /usr/lib/clap/Vornak140.clap /usr/bin/vornak-host 2>/dev/null" || {
    echo "installing, running or removing the arm64 packages failed"; failed=1; }
  for f in tarball deb; do
    row "Debian arm64 root, $f: demo, --block 256" "$(compare "$root$inside/$f.wav" "$work/render-2-x86plain.wav")" \
      "$(compare "$work/render-2-x86.wav" "$work/render-2-x86plain.wav")" \
      "$(compare "$root$inside/$f.wav" "$work/render-2-x86.wav")"
  done
  row "Debian arm64 root, tarball: vornak-ir" "$(compare "$root$inside/ir.wav" "$work/ir-44100-x86plain.wav")" \
    "$(compare "$work/ir-44100-x86.wav" "$work/ir-44100-x86plain.wav")" \
    "$(compare "$root$inside/ir.wav" "$work/ir-44100-x86.wav")"
fi

echo
printf '%-54s | %-28s | %-28s | %-28s\n' "case" "aarch64 vs x86-64 plain" "x86-64 here vs plain" "aarch64 vs x86-64 here"
printf '%s\n' "${rows[@]}"
echo
if ((suite)); then echo "the test suite failed under qemu-aarch64"; fi
if ((failed)); then echo "a comparison failed"; fi
((suite || failed)) && exit 1
echo "aarch64: the test suite passes, and every response and render has the bits of x86-64's plain build"
