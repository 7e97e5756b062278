#!/usr/bin/env bash
# Checks the Windows package as a user gets it (scripts/package-windows makes it):
#   tests/package/check_windows_package.sh build/package/orvane-<version>-windows-x64.zip
# Unzips it into a temporary folder; checks that the members are exactly the expected ones,
# sorted and of one fixed time, that none holds a folder of the build machine, and that every
# library the program links has its licence; then runs the unzipped orvane.exe under Wine in a
# copy of the fresh prefix (scripts/wine-test makes build/windows/prefixes/fresh): its
# "--version" line, and a start at 150 % on an X server of its own whose window "Orvane" must
# show with 1680 x 1140 pixels (its picture kept as build/windows/artifacts/package-window-150.png).
# ORVANE_WINE names wine (default: the one on PATH).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

fail() { echo "check_windows_package: FAILED: $*" >&2; exit 1; }
note() { echo "  $*"; }

# The window check, on the X server tests/ui/gui/run_under_xvfb.sh started for it.
if [ "${1:-}" = "--window" ]; then
  folder=$2 prefix=$3 wine=$4 log=$5 picture=$6
  # Its own session, so that everything Wine starts for it ends with it.
  WINEPREFIX=$prefix setsid "$wine" "$folder/orvane.exe" >"$log" 2>&1 &
  pid=$!
  end() {
    kill -TERM -- -"$pid" 2>/dev/null || true
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  }
  trap end EXIT
  window=
  for _ in $(seq 240); do
    # A top-level window of that name, mapped and viewable (not merely made).
    for id in $(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Orvane": .*/\1/p'); do
      if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then window=$id; fi
    done
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; fail "orvane.exe ended before its window showed"; }
    sleep 0.5
  done
  [ -n "$window" ] || { cat "$log" >&2; fail "no window named \"Orvane\" showed within 120 s"; }
  sleep 1
  kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; fail "orvane.exe ended just after its window showed"; }
  # At 150 % the window of 1120 x 760 points has 1680 x 1140 pixels, drawn for them.
  size=$(python3 "$root/tests/package/window_picture.py" "$window" "$picture") ||
    fail "the window's picture could not be taken"
  [ "$size" = "1680x1140" ] || fail "the window at 150 % is $size pixels, not 1680x1140"
  if grep -qE '^wine: (Unhandled |Unimplemented function )' "$log"; then
    cat "$log" >&2
    fail "orvane.exe crashed"
  fi
  exit 0
fi

[ $# -eq 1 ] || fail "usage: $0 <orvane-VERSION-windows-x64.zip>"
zip=$(realpath "$1")
[ -f "$zip" ] || fail "$1 is no file"
version=$(sed -n 's/^project(orvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
[ "$(basename "$zip")" = "orvane-$version-windows-x64.zip" ] ||
  fail "$(basename "$zip") is not named for version $version"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=$work/orvane

# The licences: each library the program links (scripts/setup-windows builds them), the toolchain's
# runtime, the generated Unicode tables, each font and icon set, and the full texts they name.
licences=(fmt openssl curl sdl2 freetype harfbuzz stb imgui tl-expected zlib mingw-w64-runtime
  gcc-runtime-libraries unicode-data font-dejavu font-inter font-geist-mono font-archivo
  font-noto-sans-thai icons-lucide icons-font-awesome-free icons-simple-icons Apache-2.0 GPL-3
  CC0-1.0)
# What the library cache holds that only the tests link.
tests_only=(googletest cpp-httplib)

echo "== the members of $(basename "$zip")"
expected=$( { printf '%s\n' orvane.exe README.txt; printf 'licenses/%s.txt\n' "${licences[@]}"; } |
  LC_ALL=C sort)
python3 - "$zip" "$folder" "$expected" <<'EOF' || fail "the members are not as expected"
import sys
import zipfile

zip_path, folder, expected = sys.argv[1], sys.argv[2], sys.argv[3].split("\n")
with zipfile.ZipFile(zip_path) as z:
    infos = z.infolist()
    names = [i.filename for i in infos]
    problems = []
    if sorted(names) != sorted(expected):
        problems.append("missing: %s" % sorted(set(expected) - set(names)))
        problems.append("unexpected: %s" % sorted(set(names) - set(expected)))
    if names != sorted(names):
        problems.append("the members are not in sorted order")
    if len({i.date_time for i in infos}) != 1:
        problems.append("the members' times differ: %s" % sorted({i.date_time for i in infos}))
    if {i.external_attr for i in infos} != {0o644 << 16}:
        problems.append("the members' modes differ")
    bad = z.testzip()
    if bad:
        problems.append("%s is damaged" % bad)
    if problems:
        print("\n".join(problems), file=sys.stderr)
        sys.exit(1)
    z.extractall(folder)
EOF
note "$(wc -l <<<"$expected") members, sorted, one fixed time"

# Folders of the build machine: this clone (which holds the build trees) and the library cache.
cache_root=$(dirname "$(dirname "$(bash "$root/scripts/setup-windows" --prefix)")")
machine_paths=("$root" "$root/build" "$cache_root")
# The program also names no system folder of the build machine (the licences do: Debian's
# copyright files point at /usr/share/common-licenses).
exe_paths=(/usr/share/ /usr/lib/ /usr/x86_64-w64-mingw32 /usr/include /var/cache/ /root/ /home/ /tmp/)
python3 - "$folder" "${#machine_paths[@]}" "${machine_paths[@]}" "${exe_paths[@]}" <<'EOF' || fail "a member names a folder of the build machine"
import os
import sys

folder, count = sys.argv[1], int(sys.argv[2])
everywhere, exe_only = sys.argv[3:3 + count], sys.argv[3 + count:]
found = []
for d, _, files in os.walk(folder):
    for f in files:
        path = os.path.join(d, f)
        data = open(path, "rb").read()
        member = os.path.relpath(path, folder)
        for p in everywhere + (exe_only if member == "orvane.exe" else []):
            for form in (p.encode(), p.encode("utf-16-le")):
                at = data.find(form)
                if at >= 0:
                    found.append("%s holds %r at %d: %r" % (member, p, at, data[max(0, at - 40):at + 80]))
if found:
    print("\n".join(found), file=sys.stderr)
    sys.exit(1)
EOF
note "no member names a folder of the build machine"

# The PE header's time (the COFF header's TimeDateStamp) is none, so a rebuild is the same bytes.
python3 - "$folder/orvane.exe" <<'EOF' || fail "orvane.exe carries a build time"
import struct
import sys

data = open(sys.argv[1], "rb").read(4096)
pe = struct.unpack_from("<I", data, 0x3C)[0]
assert data[pe:pe + 4] == b"PE\0\0", "no PE header"
stamp = struct.unpack_from("<I", data, pe + 8)[0]
if stamp:
    print("orvane.exe: TimeDateStamp is %d" % stamp, file=sys.stderr)
    sys.exit(1)
EOF
note "orvane.exe carries no build time"

# Every library of the cache has its licence here, unless only the tests link it.
libs=$(sed -n 's/^libs=(\(.*\))$/\1/p' "$root/scripts/setup-windows")
[ -n "$libs" ] || fail "no library list in scripts/setup-windows"
for lib in $libs; do
  case " ${tests_only[*]} " in *" $lib "*) continue ;; esac
  [ -s "$folder/licenses/$lib.txt" ] || fail "the library $lib has no licence in licenses/"
done
# Those only the tests link stay out of the program: their own marks are not in it.
! grep -qa 'cpp-httplib/' "$folder/orvane.exe" || fail "orvane.exe carries cpp-httplib"
! grep -qa 'gtest_filter' "$folder/orvane.exe" || fail "orvane.exe carries googletest"
# Nor the test switches (platform/test_switches.h): the program a user runs takes no machine
# root and no instance port from its environment, so it holds neither name, in 8-bit text or
# in UTF-16.
texts=$(strings "$folder/orvane.exe"; strings -el "$folder/orvane.exe")
for switch in ORVANE_MACHINE_ROOT ORVANE_INSTANCE_PORT ORVANE_SHOWN_FRAMES; do
  ! grep -q "$switch" <<<"$texts" || fail "orvane.exe names the test switch $switch"
done
note "orvane.exe names no test switch"
for l in "${licences[@]}"; do [ -s "$folder/licenses/$l.txt" ] || fail "licenses/$l.txt is empty"; done
note "every library's licence is there (${tests_only[*]}: only the tests link them)"
grep -q "^Orvane $version for 64-bit Windows" "$folder/README.txt" || fail "README.txt does not name version $version"
! grep -q '@[A-Z]*@' "$folder/README.txt" || fail "README.txt has a placeholder left"

echo "== orvane.exe under Wine"
wine=${ORVANE_WINE:-$(command -v wine)}
prefixes=$root/build/windows/prefixes
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d}
# No network: its proxy is a closed port, so a release check at start fails at once.
export ALL_PROXY=http://127.0.0.1:9 NO_PROXY=
bash "$root/scripts/wine-test" "$wine" "$prefixes"
# A copy of the fresh prefix, as scripts/wine-test makes for each test: Wine's read-only files
# linked, the rest copied.
prefix=$prefixes/package
rm -rf "$prefix"
cp -al "$prefixes/fresh" "$prefix"
rm "$prefix/.orvane-fresh"
find "$prefix" -type f -perm -u+w -print0 | while IFS= read -r -d '' file; do
  cp -p --remove-destination "$prefixes/fresh/${file#"$prefix"/}" "$file"
done
trap 'WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

set +e
line=$(cd "$folder" && WINEPREFIX=$prefix "$wine" ./orvane.exe --version 2>"$work/version.err")
status=$?
set -e
line=${line//$'\r'/}
[ "$status" -eq 0 ] || { cat "$work/version.err" >&2; fail "orvane.exe --version ended with $status"; }
[ "$line" = "orvane $version" ] || fail "orvane.exe --version printed \"$line\", not \"orvane $version\""
note "orvane.exe --version: $line"

# The display at 150 % (Windows' "LogPixels" 144), on a screen larger than the window then is.
WINEPREFIX=$prefix "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 ||
  fail "the prefix's display scale could not be set"
artifacts=$root/build/windows/artifacts
mkdir -p "$artifacts"
ORVANE_SDL_VIDEODRIVER=windows ORVANE_XVFB_SCREEN=1920x1200x24 "$root/tests/ui/gui/run_under_xvfb.sh" \
  bash "$0" --window "$folder" "$prefix" "$wine" "$work/window.log" "$artifacts/package-window-150.png"
note "orvane.exe showed its window \"Orvane\" at 150 % (1680 x 1140 pixels: $artifacts/package-window-150.png) and was ended"
echo "== the package is sound"
