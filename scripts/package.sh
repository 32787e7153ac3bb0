#!/usr/bin/env bash
# Builds the Release configuration in build/release and writes the packages a musician installs
# without building into dist/:
#   Vornak140-VERSION-linux-x86_64.tar.gz  the folder Vornak140-VERSION/ with the CLAP plug-in, the
#                                          VST3 and LV2 bundles, bin/vornak-host, bin/vornak-ir, their
#                                          manual pages in man/, its own README.md
#                                          (packaging/README.md), LICENSE and install.sh
#   vornak140_VERSION_amd64.deb            the same in /usr/lib/clap, /usr/lib/vst3, /usr/lib/lv2,
#                                          /usr/bin and /usr/share/man/man1
# Each appears under its name only when complete.
#
# --arch arm64 makes the same for 64-bit ARM (Vornak140-VERSION-linux-aarch64.tar.gz,
# vornak140_VERSION_arm64.deb): natively on an arm64 machine, and on an amd64 one by cross-building
# in build/arm64 with the cross compilers and arm64 libraries that scripts/test-arm64.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."

native=$(dpkg --print-architecture)
arch=$native
while (($#)); do
  case "$1" in
    --arch) arch=${2:?--arch needs amd64 or arm64}; shift 2 ;;
    --arch=*) arch=${1#--arch=}; shift ;;
    -h|--help) echo "usage: scripts/package.sh [--arch amd64|arm64]"; exit 0 ;;
    *) echo "package.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
# Debian's name of the architecture, and the machine's (the VST3 bundle's folder, the tarball's name).
case $arch in
  amd64) machine=x86_64 processor=x86-64 ;;
  arm64) machine=aarch64 processor="64-bit ARM (aarch64)" ;;
  *) echo "package.sh: no packages for architecture '$arch' (amd64 or arm64)" >&2; exit 2 ;;
esac
build=build/release cmake_args=() strip=strip
if [[ $arch != "$native" ]]; then
  toolchain=cmake/$machine-linux-gnu.cmake
  [[ -f $toolchain ]] || { echo "package.sh: no cross build for $arch on $native" >&2; exit 1; }
  if ! command -v "$machine-linux-gnu-g++" >/dev/null || [[ ! -f /usr/lib/$machine-linux-gnu/pkgconfig/cairo.pc ]]; then
    echo "package.sh: the cross build needs $machine-linux-gnu-g++ and the $arch libraries: scripts/test-arm64.sh installs them" >&2
    exit 1
  fi
  build=build/$arch cmake_args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain") strip=$machine-linux-gnu-strip
fi
version=$(sed -n 's/^project(Vornak140 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "package.sh: no version in CMakeLists.txt" >&2; exit 1; }

options=("${cmake_args[@]}")
if [[ $arch == "$native" ]]; then
  scripts/install-deps.sh build
  # The tests and benchmarks stay in the build only while every tool they need is installed
  # (scripts/install-deps.sh test); building the plug-in needs none of them.
  tests=OFF
  if scripts/install-deps.sh --check test; then tests=ON; fi
  options+=("-DVORNAK_TESTS=$tests" "-DVORNAK_BENCH=$tests")
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target Vornak140_vst3 Vornak140_lv2 vornak-host vornak-ir

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p dist

# Copies the shipped files under a root: plug-in and bundles into $2, $3 and $4, tools into $5 and
# their manual pages into $6.
stage() { # root clap-dir vst3-dir lv2-dir bin-dir man-dir
  local root=$1 bundle=$1/$3/Vornak140.vst3/Contents lv2=$1/$4/Vornak140.lv2
  install -d "$root/$2" "$bundle/$machine-linux" "$bundle/Resources" "$lv2" "$root/$5"
  install -m 644 "$build/src/plugin/Vornak140.clap" "$root/$2/Vornak140.clap"
  install -m 644 "$build/Vornak140.vst3/Contents/$machine-linux/Vornak140.so" "$bundle/$machine-linux/"
  install -m 644 "$build/Vornak140.vst3/Contents/Resources/moduleinfo.json" "$bundle/Resources/"
  install -m 644 "$build/Vornak140.lv2/Vornak140.so" "$build/Vornak140.lv2/manifest.ttl" \
    "$build/Vornak140.lv2/Vornak140.ttl" "$build/Vornak140.lv2/Vornak140_ui.ttl" "$lv2/"
  install -m 755 "$build/tools/vornak-host" "$build/tools/vornak-ir" "$root/$5/"
  install -d "$root/$6"
  install -m 644 "$build/man/vornak-host.1" "$build/man/vornak-ir.1" "$root/$6/"
  # The exported entry points and the dynamic symbols stay; the rest only makes the files larger.
  "$strip" --strip-unneeded --remove-section=.comment --remove-section=.note \
    "$root/$2/Vornak140.clap" "$bundle/$machine-linux/Vornak140.so" "$lv2/Vornak140.so" \
    "$root/$5/vornak-host" "$root/$5/vornak-ir"
}

# Files in a fixed order, owned by root, dated by the last commit: the same sources give the same bytes.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)

make_tarball() {
  local name=Vornak140-$version folder=$work/tar/Vornak140-$version
  stage "$folder" . . . bin man
  sed -e "s/@VERSION@/$version/" -e "s/@PROCESSOR@/$processor/" packaging/README.md >"$folder/README.md"
  chmod 644 "$folder/README.md"
  install -m 644 LICENSE "$folder/"
  install -m 755 packaging/install.sh "$folder/"
  local out=dist/$name-linux-$machine.tar.gz
  tar -C "$work/tar" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -cf - "$name" |
    gzip -9n >"$out.part"
  mv -f "$out.part" "$out"
  echo "wrote $out"
}

# The Debian names of the shared libraries the binaries need, as dpkg-shlibdeps finds them.
depends_of() { # files...
  local dir=$work/shlibdeps
  mkdir -p "$dir/debian"
  printf 'Source: vornak140\n\nPackage: vornak140\nArchitecture: %s\n' "$arch" >"$dir/debian/control"
  (cd "$dir" && dpkg-architecture -a"$arch" -c dpkg-shlibdeps -O "$@" 2>/dev/null) | sed -n 's/^shlibs:Depends=//p'
}

make_deb() {
  local root=$work/deb doc=$work/deb/usr/share/doc/vornak140
  stage "$root" usr/lib/clap usr/lib/vst3 usr/lib/lv2 usr/bin usr/share/man/man1
  gzip -9n "$root"/usr/share/man/man1/*.1
  install -d "$doc" "$root/DEBIAN"
  install -m 644 packaging/debian/copyright "$doc/copyright"
  gzip -9n <packaging/debian/changelog >"$doc/changelog.gz"
  chmod 644 "$doc/changelog.gz"
  local depends size
  depends=$(depends_of "$root/usr/lib/clap/Vornak140.clap" "$root/usr/bin/vornak-host" "$root/usr/bin/vornak-ir")
  [[ -n $depends ]] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
  size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
  sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
    packaging/debian/control.in >"$root/DEBIAN/control"
  find "$root" -exec touch -h -d "@$stamp" {} +
  local out=dist/vornak140_${version}_$arch.deb
  SOURCE_DATE_EPOCH=$stamp dpkg-deb --root-owner-group -Zxz --build "$root" "$out.part" >/dev/null
  mv -f "$out.part" "$out"
  echo "wrote $out"
}

make_tarball
make_deb
