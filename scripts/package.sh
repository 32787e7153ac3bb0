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
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
version=$(sed -n 's/^project(Vornak140 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "package.sh: no version in CMakeLists.txt" >&2; exit 1; }

scripts/install-deps.sh build
# The tests and benchmarks stay in the build only while every tool they need is installed
# (scripts/install-deps.sh test); building the plug-in needs none of them.
tests=OFF
if scripts/install-deps.sh --check test; then tests=ON; fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORNAK_TESTS=$tests -DVORNAK_BENCH=$tests >/dev/null
cmake --build "$build" -j "$(nproc)" --target Vornak140_vst3 Vornak140_lv2 vornak-host vornak-ir

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p dist

# Copies the shipped files under a root: plug-in and bundles into $2, $3 and $4, tools into $5 and
# their manual pages into $6.
stage() { # root clap-dir vst3-dir lv2-dir bin-dir man-dir
  local root=$1 bundle=$1/$3/Vornak140.vst3/Contents lv2=$1/$4/Vornak140.lv2
  install -d "$root/$2" "$bundle/x86_64-linux" "$bundle/Resources" "$lv2" "$root/$5"
  install -m 644 "$build/src/plugin/Vornak140.clap" "$root/$2/Vornak140.clap"
  install -m 644 "$build/Vornak140.vst3/Contents/x86_64-linux/Vornak140.so" "$bundle/x86_64-linux/"
  install -m 644 "$build/Vornak140.vst3/Contents/Resources/moduleinfo.json" "$bundle/Resources/"
  install -m 644 "$build/Vornak140.lv2/Vornak140.so" "$build/Vornak140.lv2/manifest.ttl" \
    "$build/Vornak140.lv2/Vornak140.ttl" "$build/Vornak140.lv2/Vornak140_ui.ttl" "$lv2/"
  install -m 755 "$build/tools/vornak-host" "$build/tools/vornak-ir" "$root/$5/"
  install -d "$root/$6"
  install -m 644 "$build/man/vornak-host.1" "$build/man/vornak-ir.1" "$root/$6/"
  # The exported entry points and the dynamic symbols stay; the rest only makes the files larger.
  strip --strip-unneeded --remove-section=.comment --remove-section=.note \
    "$root/$2/Vornak140.clap" "$bundle/x86_64-linux/Vornak140.so" "$lv2/Vornak140.so" \
    "$root/$5/vornak-host" "$root/$5/vornak-ir"
}

# Files in a fixed order, owned by root, dated by the last commit: the same sources give the same bytes.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)

make_tarball() {
  local name=Vornak140-$version folder=$work/tar/Vornak140-$version
  stage "$folder" . . . bin man
  sed "s/@VERSION@/$version/" packaging/README.md >"$folder/README.md"
  chmod 644 "$folder/README.md"
  install -m 644 LICENSE "$folder/"
  install -m 755 packaging/install.sh "$folder/"
  local out=dist/$name-linux-x86_64.tar.gz
  tar -C "$work/tar" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -cf - "$name" |
    gzip -9n >"$out.part"
  mv -f "$out.part" "$out"
  echo "wrote $out"
}

# The Debian names of the shared libraries the binaries need, as dpkg-shlibdeps finds them.
depends_of() { # files...
  local dir=$work/shlibdeps
  mkdir -p "$dir/debian"
  printf 'Source: vornak140\n\nPackage: vornak140\nArchitecture: amd64\n' >"$dir/debian/control"
  (cd "$dir" && dpkg-shlibdeps -O "$@" 2>/dev/null) | sed -n 's/^shlibs:Depends=//p'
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
  sed -e "s/@VERSION@/$version/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
    packaging/debian/control.in >"$root/DEBIAN/control"
  find "$root" -exec touch -h -d "@$stamp" {} +
  local out=dist/vornak140_${version}_amd64.deb
  SOURCE_DATE_EPOCH=$stamp dpkg-deb --root-owner-group -Zxz --build "$root" "$out.part" >/dev/null
  mv -f "$out.part" "$out"
  echo "wrote $out"
}

make_tarball
make_deb
