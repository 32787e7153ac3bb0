#!/usr/bin/env bash
# Builds the packages (scripts/package.sh) and tries them as a musician would: unpacks the tarball,
# installs it with install.sh --prefix into a temporary folder, loads the installed plug-in with the
# CLAP, VST3 and LV2 test hosts, renders with the installed vornak-host, checks what the binaries need of
# the system, installs again over the first copy, uninstalls and checks that nothing is left. Then
# it checks the .deb's fields and file list with dpkg-deb and runs lintian on it.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
# The oldest glibc the shipped binaries run with, as the README states it.
glibc_needed=2.35

scripts/package.sh >/dev/null
cmake --build "$build" -j "$(nproc)" --target test_shell test_vst3 test_lv2 >/dev/null
version=$(sed -n 's/^project(Vornak140 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The packages of this machine's architecture: Debian's name for it, the processor's, its loader.
arch=$(dpkg --print-architecture)
case $arch in
  amd64) machine=x86_64 loader=ld-linux-x86-64.so.2 ;;
  arm64) machine=aarch64 loader=ld-linux-aarch64.so.1 ;;
  *) echo "test-package.sh: no packages for $arch" >&2; exit 1 ;;
esac
tarball=dist/Vornak140-$version-linux-$machine.tar.gz
deb=dist/vornak140_${version}_$arch.deb

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() { # description command...
  local what=$1; shift
  if "$@" >"$work/out" 2>&1; then
    echo "ok   $what"
  else
    echo "FAIL $what"; sed 's/^/     /' "$work/out"; failed=1
  fi
}
fails_with() { # status command...: the command ends with that status and one line on stderr
  local status=$1 got=0; shift
  "$@" >/dev/null 2>"$work/err" || got=$?
  [[ $got == "$status" && $(wc -l <"$work/err") == 1 ]] || { echo "status $got, stderr:"; cat "$work/err"; return 1; }
}
empty_dir() { [[ -d $1 && -z $(ls -A "$1") ]]; }

tar -C "$work" -xzf "$tarball"
folder=$work/Vornak140-$version
prefix=$work/prefix
mkdir "$prefix"
installed_files() { (cd "$prefix" && find . -type f | sort); }
expected="./bin/vornak-host
./bin/vornak-ir
./lib/clap/Vornak140.clap
./lib/lv2/Vornak140.lv2/Vornak140.so
./lib/lv2/Vornak140.lv2/Vornak140.ttl
./lib/lv2/Vornak140.lv2/Vornak140_ui.ttl
./lib/lv2/Vornak140.lv2/manifest.ttl
./lib/vst3/Vornak140.vst3/Contents/Resources/moduleinfo.json
./lib/vst3/Vornak140.vst3/Contents/$machine-linux/Vornak140.so
./share/man/man1/vornak-host.1
./share/man/man1/vornak-ir.1
./share/vornak140/install-record"
tree_of() { (cd "$1" && find . -mindepth 1 | sort); }

check "tarball holds one folder with README.md, LICENSE, install.sh and the manual pages" \
  test "$(tar -tzf "$tarball" | cut -d/ -f1 | sort -u)" = "Vornak140-$version" -a -f "$folder/README.md" -a -f "$folder/LICENSE" -a -x "$folder/install.sh" \
  -a -f "$folder/man/vornak-host.1" -a -f "$folder/man/vornak-ir.1"
readme_for_the_download() { grep -q '^\./install\.sh --uninstall' "$folder/README.md" && ! grep -q 'scripts/' "$folder/README.md"; }
check "its README is for the person who downloaded it" readme_for_the_download
check "install.sh rejects an unknown option" fails_with 2 "$folder/install.sh" --frobnicate
check "install.sh rejects --prefix without a folder" fails_with 2 "$folder/install.sh" --prefix
touch "$work/a-file"
check "install.sh refuses a target it cannot write" fails_with 1 "$folder/install.sh" --prefix "$work/a-file/sub"
check "a refused install leaves nothing behind" empty_dir "$prefix"
mkdir -p "$prefix/bin/vornak-ir"
check "install.sh refuses to replace a folder with a file" fails_with 1 "$folder/install.sh" --prefix "$prefix"
check "and installs nothing then" test -z "$(installed_files)"
rm -r "$prefix/bin"
check "install.sh --prefix installs the plug-in, the bundles and the tools" "$folder/install.sh" --prefix "$prefix"
check "exactly the shipped files are installed" test "$(installed_files)" = "$expected"
# The record names every folder and file the install made, and nothing else.
recorded() { sed 's/^[a-z]* //' "$prefix/share/vornak140/install-record" | sed "s|^$prefix|.|" | sort; }
check "the install record names every folder and file it made" test "$(recorded)" = "$(tree_of "$prefix")"

clap=$prefix/lib/clap/Vornak140.clap
vst3=$prefix/lib/vst3/Vornak140.vst3/Contents/$machine-linux/Vornak140.so
check "the CLAP test host loads the installed plug-in" \
  env VORNAK_TEST_CLAP="$clap" "$build/tests/test_shell" --gtest_brief=1 \
  --gtest_filter='Entry.*:Factory.*:Extensions.*:Library.*:Params*:State*'
check "the VST3 test host loads the installed bundle" \
  env VORNAK_TEST_VST3="$vst3" "$build/tests/test_vst3" --gtest_brief=1 \
  --gtest_filter='Vst3Factory.*:Vst3Component.*:Vst3Params.*:Vst3State.ComponentState*:Vst3Process.ImpulseMatchesTheClapInterface'
check "the LV2 test host finds and plays the installed bundle" \
  env VORNAK_TEST_LV2="$prefix/lib/lv2/Vornak140.lv2" "$build/tests/test_lv2" --gtest_brief=1 \
  --gtest_filter='Lv2Bundle.*:Lv2Render.RunsWithoutAnyFeature*:Lv2State.*'
check "the installed vornak-host renders through the installed plug-in" \
  "$prefix/bin/vornak-host" "$clap" --render --decay 1 --out "$work/demo.wav"
check "the render is a file of sound" test -s "$work/demo.wav"

# What the binaries need of the system: libc, libm, libX11 and libcairo (libsndfile for the
# tools), the dynamic loader, and glibc symbols no newer than the README says.
needs_only() { # file allowed-libraries...
  local file=$1; shift
  local lib
  for lib in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    [[ " $* $loader libc.so.6 libm.so.6 " == *" $lib "* ]] || { echo "$file needs $lib"; return 1; }
  done
  local newest
  newest=$(objdump -T "$file" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -1)
  [[ $(printf '%s\n%s\n' "$newest" "$glibc_needed" | sort -V | tail -1) == "$glibc_needed" ]] ||
    { echo "$file needs glibc $newest"; return 1; }
}
check "the plug-in needs only libc, libm, libX11, libcairo and glibc $glibc_needed" needs_only "$clap" libX11.so.6 libcairo.so.2
check "the tools need only libc, libm, libsndfile and glibc $glibc_needed" \
  needs_only "$prefix/bin/vornak-host" libsndfile.so.1
check "vornak-ir as well" needs_only "$prefix/bin/vornak-ir" libsndfile.so.1
check "the plug-in exports only its six entry points (CLAP, VST3, LV2)" \
  test "$(nm -D --defined-only "$clap" | awk '{print $3}' | sort | tr '\n' ' ')" = "GetPluginFactory ModuleEntry ModuleExit clap_entry lv2_descriptor lv2ui_descriptor "

check "installing again replaces the copy in place" "$folder/install.sh" --prefix "$prefix"
check "and leaves no temporary file" test "$(installed_files)" = "$expected"
check "install.sh --prefix --uninstall removes what it installed" "$folder/install.sh" --prefix "$prefix" --uninstall
check "the folder is empty again" empty_dir "$prefix"

# Folders that were there before the install stay, empty or not; so does a folder the install made
# once something else has been put into it.
place=$work/place
mkdir -p "$place/bin" "$place/lib/clap" "$place/share/man"
touch "$place/lib/clap/Other.clap"
before=$(tree_of "$place")
"$folder/install.sh" --prefix "$place" >/dev/null
touch "$place/lib/vst3/Mine.vst3"
check "--uninstall keeps a folder it made that holds another file now" "$folder/install.sh" --prefix "$place" --uninstall
check "and leaves the rest as it was before the install" \
  test "$(tree_of "$place")" = "$(printf '%s\n' "$before" ./lib/vst3 ./lib/vst3/Mine.vst3 | sort)"
# An install by a version that kept no record: its files and the bundle go, the other folders stay.
legacy=$work/legacy
"$folder/install.sh" --prefix "$legacy" >/dev/null
rm "$legacy/share/vornak140/install-record"
check "--uninstall without a record removes the shipped files and the bundles' folders" "$folder/install.sh" --prefix "$legacy" --uninstall
check "and keeps the folders it cannot know it made" \
  test "$(tree_of "$legacy" | tr '\n' ' ')" = "./bin ./lib ./lib/clap ./lib/lv2 ./lib/vst3 ./share ./share/man ./share/man/man1 ./share/vornak140 "
home=$work/home
mkdir -p "$home/.clap"
check "install.sh installs for the user into ~/.clap, ~/.vst3, ~/.lv2 and ~/.local" env HOME="$home" "$folder/install.sh"
check "an uninstall for the user leaves ~/.clap, there before, and removes ~/.local, made by the install" \
  sh -c 'HOME="$1" "$2" --uninstall && test "$(cd "$1" && find . -mindepth 1)" = ./.clap' - "$home" "$folder/install.sh"

deb_field() { dpkg-deb -f "$deb" "$1"; }
check "the .deb is vornak140 $version for $arch" \
  test "$(deb_field Package) $(deb_field Version) $(deb_field Architecture)" = "vornak140 $version $arch"
depends_on() { # package...
  local p
  for p; do [[ ", $(deb_field Depends)" == *", $p"[\ ,]* || ", $(deb_field Depends)" == *", $p" ]] || { echo "Depends: $(deb_field Depends)"; return 1; }; done
}
check "its Depends names libc6, libcairo2, libx11-6 and libsndfile1" depends_on libc6 libcairo2 libx11-6 libsndfile1
deb_files="./usr/bin/vornak-host
./usr/bin/vornak-ir
./usr/lib/clap/Vornak140.clap
./usr/lib/lv2/Vornak140.lv2/Vornak140.so
./usr/lib/lv2/Vornak140.lv2/Vornak140.ttl
./usr/lib/lv2/Vornak140.lv2/Vornak140_ui.ttl
./usr/lib/lv2/Vornak140.lv2/manifest.ttl
./usr/lib/vst3/Vornak140.vst3/Contents/Resources/moduleinfo.json
./usr/lib/vst3/Vornak140.vst3/Contents/$machine-linux/Vornak140.so
./usr/share/doc/vornak140/changelog.gz
./usr/share/doc/vornak140/copyright
./usr/share/man/man1/vornak-host.1.gz
./usr/share/man/man1/vornak-ir.1.gz"
check "it installs exactly the shipped files, the manual pages, the copyright and the changelog" \
  test "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)" = "$deb_files"
if command -v lintian >/dev/null; then
  # Errors and warnings alike; lintian's informational tags include the hardening ones.
  lintian_clean() { ! lintian --info "$deb" 2>&1 | grep -E '^[EW]: |hardening'; }
  check "lintian reports no error, warning or hardening note" lintian_clean
fi

exit "$failed"
