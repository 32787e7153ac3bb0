#!/bin/sh
# Installs Vornak 140 from this folder: the CLAP plug-in, the VST3 and LV2 bundles, the two tools
# and their manual pages.
#
#   ./install.sh                 for this user: ~/.clap, ~/.vst3, ~/.lv2, ~/.local/bin, ~/.local/share
#   ./install.sh --system        for everyone:  /usr/local/lib/clap, /usr/local/lib/vst3,
#                                /usr/local/lib/lv2, /usr/local/bin, /usr/local/share
#   ./install.sh --prefix DIR    into DIR/lib/clap, DIR/lib/vst3, DIR/lib/lv2, DIR/bin, DIR/share
#   ./install.sh --uninstall     (with the same place option) removes exactly what it installed
#
# An older version is replaced in place: every file is copied under a temporary name next to its
# destination and then renamed over it, so a host scanning meanwhile sees the old file or the new
# one, never half of one. The installer keeps a record of every file and every folder it made in
# SHARE/vornak140/install-record; --uninstall removes those and nothing else, so folders that were
# there before (~/.clap, ~/.local/bin...) stay.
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
        clap_dir=$HOME/.clap vst3_dir=$HOME/.vst3 lv2_dir=$HOME/.lv2
        bin_dir=$HOME/.local/bin share_dir=$HOME/.local/share ;;
    system)
        clap_dir=/usr/local/lib/clap vst3_dir=/usr/local/lib/vst3 lv2_dir=/usr/local/lib/lv2
        bin_dir=/usr/local/bin share_dir=/usr/local/share ;;
    prefix)
        case $prefix in /*) ;; *) prefix=$PWD/$prefix ;; esac
        clap_dir=$prefix/lib/clap vst3_dir=$prefix/lib/vst3 lv2_dir=$prefix/lib/lv2
        bin_dir=$prefix/bin share_dir=$prefix/share ;;
esac
record=$share_dir/vornak140/install-record

# What this folder installs: a file or a whole folder (a bundle) and the folder it goes into.
items="Vornak140.clap $clap_dir
Vornak140.vst3 $vst3_dir
Vornak140.lv2 $lv2_dir
bin/vornak-host $bin_dir
bin/vornak-ir $bin_dir
man/vornak-host.1 $share_dir/man/man1
man/vornak-ir.1 $share_dir/man/man1"

# Every file installed: its source inside this folder, its destination.
files=$(printf '%s\n' "$items" | while read -r item dir; do
    if [ -d "$here/$item" ]; then
        (cd "$here/$(dirname "$item")" && find "$(basename "$item")" -type f | LC_ALL=C sort) |
            while read -r part; do printf '%s/%s %s/%s\n' "$(dirname "$item")" "$part" "$dir" "$part"; done
    else
        printf '%s %s/%s\n' "$item" "$dir" "$(basename "$item")"
    fi
done | sed 's|^\./||')

# The nearest folder on the way to $1 that exists already.
existing_ancestor() {
    d=$1
    while [ ! -e "$d" ]; do d=$(dirname "$d"); done
    printf '%s\n' "$d"
}

# Fails, before anything is changed, when a destination folder cannot be made or written, or a
# folder stands where a file goes.
check_writable() {
    printf '%s\n%s\n' "$files" "- $record" | while read -r src dest; do
        [ ! -d "$dest" ] || fail 1 "cannot install $dest: a folder of that name is in the way"
        dir=$(dirname "$dest")
        base=$(existing_ancestor "$dir")
        [ -d "$base" ] || fail 1 "cannot install into $dir: $base is not a folder"
        [ -w "$base" ] && [ -x "$base" ] || fail 1 "cannot write to $base$( [ "$place" = system ] && echo ' (run as root for --system)')"
    done
}

created_dirs="" temps=""
# On any failure before the files are in place: the temporary copies and the folders this run
# made go again.
clean_up() {
    for t in $temps; do rm -f "$t"; done
    printf '%s' "$created_dirs" | sort -r | while read -r d; do rmdir "$d" 2>/dev/null || true; done
}

# Makes a folder and the folders on its way, noting each one made (one a line).
make_dir() {
    [ -d "$1" ] && return 0
    make_dir "$(dirname "$1")"
    mkdir "$1"
    created_dirs="$created_dirs$1
"
}

temp_for() { printf '%s/.%s.new%s\n' "$(dirname "$1")" "$(basename "$1")" "$$"; }

# The record: "dir PATH" for every folder the installs made, "file PATH" for every file, one a line.
# A new install keeps what an earlier one recorded, so an upgrade still removes the folders the
# first install made.
write_record() {
    {
        [ ! -f "$record" ] || cat "$record"
        printf '%s' "$created_dirs" | sed 's/^/dir /'
        printf '%s\n%s\n' "$files" "- $record" | while read -r src dest; do echo "file $dest"; done
    } | awk '!seen[$0]++' >"$(temp_for "$record")"
    mv -f "$(temp_for "$record")" "$record"
}

install_all() {
    printf '%s\n' "$files" | while read -r src dest; do
        [ -f "$here/$src" ] || fail 1 "$here/$src is missing: unpack the whole download again"
    done
    check_writable
    trap 'clean_up' EXIT
    trap 'exit 1' HUP INT TERM
    # Every copy is made before the first one is renamed into place.
    while read -r src dest; do
        make_dir "$(dirname "$dest")"
        temp=$(temp_for "$dest")
        temps="$temps $temp"
        cp "$here/$src" "$temp"
        if [ -x "$here/$src" ]; then chmod 755 "$temp"; else chmod 644 "$temp"; fi
    done <<EOF
$files
EOF
    make_dir "$(dirname "$record")"
    temps="$temps $(temp_for "$record")"
    write_record
    trap - EXIT HUP INT TERM
    while read -r src dest; do
        mv -f "$(temp_for "$dest")" "$dest"
        echo "installed $dest"
    done <<EOF
$files
EOF
    case ":$PATH:" in *":$bin_dir:"*) ;; *) echo "note: $bin_dir is not on your PATH" ;; esac
}

remove_file() {
    if [ -e "$1" ] || [ -L "$1" ]; then
        rm -f "$1" || fail 1 "cannot remove $1"
        [ "$1" = "$record" ] || echo "removed $1"
    fi
}

uninstall_all() {
    if [ -f "$record" ]; then
        recorded=$(cat "$record")
        printf '%s\n' "$recorded" | sed -n 's/^file //p' | while read -r path; do remove_file "$path"; done
        # Deepest first; a folder that holds something else now stays.
        printf '%s\n' "$recorded" | sed -n 's/^dir //p' | sort -r | while read -r dir; do
            [ ! -d "$dir" ] || rmdir "$dir" 2>/dev/null || echo "kept $dir: it holds other files"
        done
    else
        # Installed by a version that kept no record: the files it installs and the bundles' folders.
        printf '%s\n' "$files" | while read -r src dest; do remove_file "$dest"; done
        printf '%s\n' "$items" | while read -r item dir; do
            bundle=$dir/$(basename "$item")
            [ ! -d "$here/$item" ] || [ ! -d "$bundle" ] || find "$bundle" -depth -type d -empty -delete
        done
    fi
}

if [ "$uninstall" = 1 ]; then
    uninstall_all
else
    install_all
fi
