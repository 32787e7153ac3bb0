#!/bin/sh
# Installs Vornak 140 from this folder: the CLAP plug-in, the VST3 bundle and the two tools.
#
#   ./install.sh                 for this user: ~/.clap, ~/.vst3, ~/.local/bin
#   ./install.sh --system        for everyone:  /usr/local/lib/clap, /usr/local/lib/vst3, /usr/local/bin
#   ./install.sh --prefix DIR    into DIR/lib/clap, DIR/lib/vst3, DIR/bin
#   ./install.sh --uninstall     (with the same place option) removes exactly what it installed
#
# An older version is replaced in place: every file is copied under a temporary name next to its
# destination and then renamed over it, so a host scanning meanwhile sees the old file or the new
# one, never half of one.
set -eu

me=install.sh
here=$(cd "$(dirname "$0")" && pwd)

usage() {
    echo "usage: ./install.sh [--system | --prefix DIR] [--uninstall]"
}
fail() { # status message
    echo "$me: $2" >&2
    exit "$1"
}

place=user prefix="" uninstall=0
while [ $# -gt 0 ]; do
    case $1 in
        --system) place=system ;;
        --prefix)
            [ $# -ge 2 ] && [ -n "$2" ] || fail 2 "--prefix needs a folder"
            place=prefix prefix=$2
            shift ;;
        --prefix=*)
            prefix=${1#--prefix=}
            [ -n "$prefix" ] || fail 2 "--prefix needs a folder"
            place=prefix ;;
        --uninstall) uninstall=1 ;;
        -h|--help) usage; exit 0 ;;
        *) fail 2 "unknown option '$1' ($(usage))" ;;
    esac
    shift
done

case $place in
    user)
        [ -n "${HOME:-}" ] || fail 1 "HOME is not set; use --prefix DIR"
        clap_dir=$HOME/.clap vst3_dir=$HOME/.vst3 bin_dir=$HOME/.local/bin
        spare="$HOME/.clap $HOME/.vst3" ;;
    system)
        clap_dir=/usr/local/lib/clap vst3_dir=/usr/local/lib/vst3 bin_dir=/usr/local/bin
        spare="/usr/local/lib/clap /usr/local/lib/vst3" ;;
    prefix)
        case $prefix in /*) ;; *) prefix=$PWD/$prefix ;; esac
        clap_dir=$prefix/lib/clap vst3_dir=$prefix/lib/vst3 bin_dir=$prefix/bin
        spare="$prefix/lib/clap $prefix/lib/vst3 $prefix/bin $prefix/lib" ;;
esac

bundle=Vornak140.vst3
# Every file this script installs: source inside this folder, destination.
files="Vornak140.clap $clap_dir/Vornak140.clap
$bundle/Contents/x86_64-linux/Vornak140.so $vst3_dir/$bundle/Contents/x86_64-linux/Vornak140.so
$bundle/Contents/Resources/moduleinfo.json $vst3_dir/$bundle/Contents/Resources/moduleinfo.json
bin/vornak-host $bin_dir/vornak-host
bin/vornak-ir $bin_dir/vornak-ir"
# Folders that are the plug-in's own, deepest first; removed on uninstall (when empty).
own_dirs="$vst3_dir/$bundle/Contents/x86_64-linux $vst3_dir/$bundle/Contents/Resources $vst3_dir/$bundle/Contents $vst3_dir/$bundle"

# The nearest folder on the way to $1 that exists already.
existing_ancestor() {
    d=$1
    while [ ! -e "$d" ]; do d=$(dirname "$d"); done
    printf '%s\n' "$d"
}

# Fails, before anything is changed, when a destination folder cannot be made or written, or a
# folder stands where a file goes.
check_writable() {
    while read -r src dest; do
        [ ! -d "$dest" ] || fail 1 "cannot install $dest: a folder of that name is in the way"
    done <<EOF
$files
EOF
    for dir in "$clap_dir" "$vst3_dir/$bundle/Contents/x86_64-linux" "$vst3_dir/$bundle/Contents/Resources" "$bin_dir"; do
        base=$(existing_ancestor "$dir")
        [ -d "$base" ] || fail 1 "cannot install into $dir: $base is not a folder"
        [ -w "$base" ] && [ -x "$base" ] || fail 1 "cannot write to $base$( [ "$place" = system ] && echo ' (run as root for --system)')"
    done
}

created_dirs="" temps=""
# On any failure: the temporary copies and the folders this run made go again.
clean_up() {
    for t in $temps; do rm -f "$t"; done
    for d in $created_dirs; do rmdir "$d" 2>/dev/null || true; done
}

make_dir() {
    [ -d "$1" ] && return 0
    make_dir "$(dirname "$1")"
    mkdir "$1"
    created_dirs="$1 $created_dirs"
}

install_all() {
    for part in Vornak140.clap "$bundle/Contents/x86_64-linux/Vornak140.so" "$bundle/Contents/Resources/moduleinfo.json" bin/vornak-host bin/vornak-ir; do
        [ -f "$here/$part" ] || fail 1 "$here/$part is missing: unpack the whole download again"
    done
    check_writable
    trap 'clean_up' EXIT
    trap 'exit 1' HUP INT TERM
    while read -r src dest; do
        dir=$(dirname "$dest")
        make_dir "$dir"
        temp="$dir/.$(basename "$dest").new$$"
        temps="$temps $temp"
        cp "$here/$src" "$temp"
        case $src in bin/*) chmod 755 "$temp" ;; *) chmod 644 "$temp" ;; esac
        mv -f "$temp" "$dest"
        echo "installed $dest"
    done <<EOF
$files
EOF
    trap - EXIT HUP INT TERM
    case ":$PATH:" in *":$bin_dir:"*) ;; *) echo "note: $bin_dir is not on your PATH" ;; esac
}

uninstall_all() {
    while read -r src dest; do
        if [ -e "$dest" ] || [ -L "$dest" ]; then
            rm -f "$dest" || fail 1 "cannot remove $dest"
            echo "removed $dest"
        fi
    done <<EOF
$files
EOF
    for d in $own_dirs $spare; do
        [ -d "$d" ] && rmdir "$d" 2>/dev/null || true
    done
}

if [ "$uninstall" = 1 ]; then
    uninstall_all
else
    install_all
fi
