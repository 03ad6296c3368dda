#!/bin/sh
# Installs the build into a temporary prefix (with a space in it) and checks the layout, the
# desktop entry written for that prefix, and the launcher: it starts the program in the
# program's folder, and, where that folder is not writable, in a per-user folder made for it.
#   install_test.sh <build-folder> <cmake> <built-in picture>...
set -eu
build=$1
cmake=$2
shift 2
builtin_pictures=$*
root=$(mktemp -d)
trap 'chmod -R u+w "$root" 2>/dev/null; rm -rf "$root"' EXIT
chmod 755 "$root"
prefix="$root/my prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

program_dir="$prefix/lib/orv14"
for f in orv14 $builtin_pictures ORV14.hlp; do
    [ -f "$program_dir/$f" ] || fail "$f is not in the program's folder"
done
[ -x "$program_dir/orv14" ] || fail "the program is not executable"
[ "$(find "$program_dir/samples" -type f | wc -l)" -ge 6 ] || fail "the sample set is missing"
[ -x "$prefix/bin/orv14" ] || fail "no launcher on the PATH"
for size in 16 22 24 32 48 64 128 256; do
    [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/orv14.png" ] || fail "no ${size}px icon"
done
[ -f "$prefix/share/icons/hicolor/scalable/apps/orv14.svg" ] || fail "no scalable icon"

entry="$prefix/share/applications/orv14.desktop"
desktop-file-validate "$entry" || fail "installed desktop entry is not valid"
grep -Fqx "Exec=\"$prefix/bin/orv14\"" "$entry" \
    || fail "desktop entry does not start the launcher: $(grep ^Exec= "$entry")"
appstreamcli validate --no-net "$prefix"/share/metainfo/*.metainfo.xml >/dev/null \
    || fail "installed metainfo is not valid"

# From here the program is a stand-in that reports where it was started.
cat > "$program_dir/orv14" <<'EOF'
#!/bin/sh
echo "cwd=$(pwd -P)"
[ -f ORV14.hlp ] && echo "help=yes"
[ -f Red.bmp ] && [ -d samples ] && echo "pictures=yes"
echo "args=$*"
EOF
chmod 755 "$program_dir/orv14"

out=$(cd / && "$prefix/bin/orv14" one two)
echo "$out" | grep -qx "cwd=$(cd "$program_dir" && pwd -P)" \
    || fail "writable install: not started in its folder: $out"
echo "$out" | grep -qx "help=yes" || fail "writable install: help file not in the working folder"
echo "$out" | grep -qx "args=one two" || fail "arguments not passed on"

# A link to the launcher (as a package's alternatives would make) finds the same folder.
ln -s "$prefix/bin/orv14" "$root/linked-orv14"
out=$(cd / && "$root/linked-orv14")
echo "$out" | grep -qx "cwd=$(cd "$program_dir" && pwd -P)" \
    || fail "launcher started through a link: $out"

# A shared install this user cannot write to. root writes anywhere, so run as nobody then.
home="$root/home"
mkdir -p "$home"
if [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$home"
    as_user() {
        setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$home" XDG_DATA_HOME= "$@"
    }
else
    chmod a-w "$program_dir"
    as_user() { env HOME="$home" XDG_DATA_HOME= "$@"; }
fi
as_user sh -c '[ ! -w "$1" ]' sh "$program_dir" \
    || fail "could not make the program's folder read-only for the test"

user_dir="$home/.local/share/orv14"
out=$(cd / && as_user "$prefix/bin/orv14")
echo "$out" | grep -qx "cwd=$user_dir" \
    || fail "shared install: not started in the per-user folder: $out"
echo "$out" | grep -qx "help=yes" || fail "shared install: no help file in the per-user folder"
echo "$out" | grep -qx "pictures=yes" \
    || fail "shared install: pictures not reachable from the per-user folder"
[ -f "$user_dir/orv14" ] && [ ! -L "$user_dir/orv14" ] \
    || fail "the program must be a real copy, not a link"
cmp -s "$user_dir/orv14" "$program_dir/orv14" || fail "the copy differs from the program"
[ -L "$user_dir/Red.bmp" ] || fail "pictures should be linked, not copied"

# A new version of the program replaces the copy; a settings file of the user's stays.
if [ "$(id -u)" -ne 0 ]; then chmod u+w "$program_dir"; fi
printf '#!/bin/sh\necho "cwd=$(pwd -P)"\necho "version=2"\n' > "$program_dir/orv14"
if [ "$(id -u)" -ne 0 ]; then chmod a-w "$program_dir"; fi
echo "[Images]" > "$user_dir/orv14ini.txt" 2>/dev/null \
    || as_user sh -c 'echo "[Images]" > "$1"' sh "$user_dir/orv14ini.txt"
out=$(cd / && as_user "$prefix/bin/orv14")
echo "$out" | grep -qx "version=2" || fail "an updated program was not copied again: $out"
[ "$(cat "$user_dir/orv14ini.txt")" = "[Images]" ] || fail "the user's settings file was touched"

if [ "$(id -u)" -ne 0 ]; then chmod u+w "$program_dir"; fi
echo "install and launcher: ok"
