#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, only those missing.
# With arguments, only the lists of scripts/packages/ so named (`setup-debian.sh build window`
# for the window alone); without, every list. Runs apt-get as root, or through sudo.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=()
if [ $# -eq 0 ]; then
    lists=("$here"/packages/*.txt)
else
    for name in "$@"; do
        [ -f "$here/packages/$name.txt" ] || { echo "no package list $name" >&2; exit 1; }
        lists+=("$here/packages/$name.txt")
    done
fi
mapfile -t wanted < <(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    # A fresh Debian installed with a root password has no sudo.
    if ! command -v sudo >/dev/null; then
        echo "These Debian packages are missing: ${missing[*]}" >&2
        echo "Installing them needs root, and sudo is not installed; as root, run:" >&2
        echo "  apt-get update && apt-get install ${missing[*]}" >&2
        exit 1
    fi
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
# Through env: sudo clears the environment it is given.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
