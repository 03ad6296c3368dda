#!/bin/sh
# Builds the Debian package in a temporary folder, lists its contents and fields, and checks
# that it holds the program with everything beside it, the launcher, the desktop entry, the
# icons and the help file, and that it declares Debian's Qt 6 and libjpeg-turbo packages.
#   deb_test.sh <build-folder> <cpack> <built-in picture>...
set -eu
build=$1
cpack=$2
shift 2
builtin_pictures=$*
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
set -- "$out"/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "no package was made"
deb=$1

echo "== $(basename "$deb")"
dpkg-deb -f "$deb"
listing=$(dpkg-deb -c "$deb")
echo "$listing"

has() {
    # $1: mode prefix (- file, d folder), $2: path inside the package
    echo "$listing" | awk -v want="$2" -v kind="$1" \
        'substr($1, 1, 1) == kind && $NF == want { found = 1 } END { exit !found }' \
        || fail "package lacks $2"
}
executable() {
    echo "$listing" | awk -v want="$1" \
        '$NF == want && $1 ~ /^-rwxr-xr-x/ { found = 1 } END { exit !found }' \
        || fail "$1 is not executable in the package"
}

for f in orv14 $builtin_pictures ORV14.hlp; do
    has - "./usr/lib/orv14/$f"
done
executable ./usr/lib/orv14/orv14
has - ./usr/bin/orv14
executable ./usr/bin/orv14
has - ./usr/share/applications/orv14.desktop
has - ./usr/share/icons/hicolor/scalable/apps/orv14.svg
for size in 16 32 48 256; do
    has - "./usr/share/icons/hicolor/${size}x${size}/apps/orv14.png"
done
[ "$(echo "$listing" | grep -c '^-.* \./usr/lib/orv14/samples/')" -ge 6 ] \
    || fail "sample set missing"
echo "$listing" | grep -q '^-.* \./usr/share/metainfo/.*\.metainfo\.xml$' || fail "metainfo missing"
if echo "$listing" | awk '{ print $NF }' | grep -Eq '\.so(\.|$)'; then
    fail "libraries are bundled"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for p in libqt6widgets6 libqt6gui6 libqt6core6 libjpeg62-turbo liblcms2-2; do
    echo "$depends" | tr ',' '\n' | grep -Eq "^ *$p( |$)" || fail "Depends lacks $p: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = orv14 ] || fail "package name"

# The files as installed: the entry and metadata validate, and the launcher finds the program.
dpkg-deb -x "$deb" "$out/root"
desktop-file-validate "$out/root/usr/share/applications/orv14.desktop" \
    || fail "packaged desktop entry"
appstreamcli validate --no-net "$out"/root/usr/share/metainfo/*.metainfo.xml >/dev/null \
    || fail "packaged metainfo"
grep -qx 'Exec=orv14' "$out/root/usr/share/applications/orv14.desktop" \
    || fail "packaged entry should run orv14 from the PATH"

# Installable here as it stands: every dependency resolves (a simulation, nothing is installed).
if command -v apt-get >/dev/null; then
    apt-get -s -q install "$deb" >"$out/apt.log" 2>&1 \
        || { cat "$out/apt.log"; fail "apt cannot install the package"; }
fi
echo "package: ok"
