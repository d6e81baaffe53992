#!/usr/bin/env bash
# The Debian package: built by CPack from build/release, its file list checked, lintian run on
# it (no error allowed), then installed with dpkg into a throw-away root that holds only the
# package and the libraries its programs load, where averlin-cli must run from /usr/bin.
# Needs the packages of scripts/packages/package.txt; chroot runs as root, or through sudo.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=build/release
[ -f "$build/CMakeCache.txt" ] || scripts/configure.sh release
cmake --build "$build" -j 4 --target averlin averlin-sim averlin-cli debian_doc
rm -f "$build"/averlin_*.deb
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || (cd "$build" && cpack -G DEB)
deb=$(ls "$build"/averlin_*.deb)
echo "package: $deb"

# Every file of the package, and no other.
expected="./usr/bin/averlin
./usr/bin/averlin-cli
./usr/bin/averlin-sim
./usr/lib/udev/rules.d/60-averlin.rules
./usr/share/applications/averlin-sim.desktop
./usr/share/applications/averlin.desktop
./usr/share/doc/averlin/changelog.Debian.gz
./usr/share/doc/averlin/copyright
./usr/share/icons/hicolor/scalable/apps/averlin.svg"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
if [ "$files" != "$expected" ]; then
    echo "the package's files differ from the expected list:" >&2
    diff <(echo "$expected") <(echo "$files") >&2 || true
    exit 1
fi
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6widgets6 libusb-1.0-0; do
    [[ "$depends" == *"$library "* ]] || { echo "Depends lacks $library: $depends" >&2; exit 1; }
done

lintian_log="$build/lintian.log"
if ! lintian --fail-on error --suppress-tags no-manual-page "$deb" >"$lintian_log" 2>&1; then
    cat "$lintian_log" >&2
    echo "lintian found errors in the package" >&2
    exit 1
fi
grep -v 'root privileges' "$lintian_log" || true

# The throw-away root: a dpkg database that knows this machine's packages, so that dpkg checks the
# package's dependencies against what is installed here, and the libraries the programs load.
target=$(mktemp -d)
trap 'rm -rf "$target"' EXIT
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates" "$target/tmp"
cp /var/lib/dpkg/status "$target/var/lib/dpkg/status"
# dpkg warns once per package of this machine that the root has no file list for it.
if ! dpkg --root="$target" --log=/dev/null -i "$deb" >"$target/tmp/dpkg.log" 2>&1; then
    grep -v 'files list file for package' "$target/tmp/dpkg.log" >&2
    exit 1
fi
dpkg --root="$target" -s averlin | grep -q '^Status: install ok installed'
for library in $(ldd "$target/usr/bin/averlin-cli" | grep -o '/[^ ]*'); do
    mkdir -p "$target$(dirname "$library")"
    cp -L "$library" "$target$library"
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
out=$($sudo chroot "$target" /usr/bin/averlin-cli --sim id)
if [ "$out" != "$(printf 'ChipID = 0A\nID:0A')" ]; then
    echo "averlin-cli --sim id in the package's root printed: $out" >&2
    exit 1
fi
version=$($sudo chroot "$target" /usr/bin/averlin-cli --version)
echo "50-package: $(basename "$deb") installed; /usr/bin/averlin-cli --sim id works ($version)"
