#!/usr/bin/env bash
# The Debian package as a user gets it: built by packaging/build-deb from the
# test build's programs, checked by lintian (errors fail), unpacked into a
# throw-away root whose files must all be there and valid, with a Depends line
# that names the package of every library the programs link, and the unpacked
# vantrel-headless started once against the test X server, serving the
# tablet's pages in the computer's words.
#
#   tests/package/package_test.sh BUILD_DIR X_DISPLAY_FILE
set -euo pipefail

build="$1"
display_file="$2"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/vantrel-package-test.XXXXXX")"
headless_pid=""
cleanup() {
  if [ -n "$headless_pid" ] && kill -0 "$headless_pid" 2>/dev/null; then kill -KILL "$headless_pid" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

version="$(sed -n 's/.*version = "\([^"]*\)".*/\1/p' "$source_dir/src/main/identity.hpp" | head -n 1)"
app_id=com.talmek.vantrel

# ---- build ----
deb="$(bash "$source_dir/packaging/build-deb" "$build" "$work/out")"
[ -f "$deb" ] || { echo "FAIL: build-deb wrote no package" >&2; exit 1; }
[ "$(basename "$deb")" = "vantrel_${version}_$(dpkg --print-architecture).deb" ] || fail "package file name $(basename "$deb")"
for field in Package:vantrel "Version:$version" "Architecture:$(dpkg --print-architecture)"; do
  [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "${field#*:}" ] || fail "control field ${field%%:*} is not ${field#*:}"
done
pass "built $(basename "$deb")"

# ---- lintian: errors fail, the rest is shown ----
# lintian exits 1 when it finds errors, 2 when it cannot check at all.
lintian_status=0
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>"$work/lintian.err" || lintian_status=$?
cat "$work/lintian.txt"
if grep -q '^E: ' "$work/lintian.txt" || [ "$lintian_status" -ne 0 ]; then
  grep -v 'running with root privileges' "$work/lintian.err" >&2 || true
  fail "lintian reports errors (status $lintian_status)"
else
  pass "lintian finds no error"
fi

# ---- the unpacked files ----
root="$work/root"
dpkg -x "$deb" "$root"
for f in usr/bin/vantrel usr/bin/vantrel-headless; do
  [ -x "$root/$f" ] || fail "/$f is missing or not executable"
done
for f in "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml" \
         usr/share/man/man1/vantrel-headless.1.gz usr/share/man/man1/vantrel.1.gz \
         usr/share/doc/vantrel/copyright usr/share/doc/vantrel/changelog.gz; do
  [ -s "$root/$f" ] || fail "/$f is missing"
done

desktop="$root/usr/share/applications/$app_id.desktop"
desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
grep -qx 'Exec=vantrel' "$desktop" || fail "the desktop entry does not start /usr/bin/vantrel"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry's icon is not $app_id"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.txt" 2>&1 \
  || { cat "$work/appstream.txt" >&2; fail "the AppStream metainfo does not validate"; }
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$app_id.metainfo.xml" \
  || fail "the metainfo's release is not $version"

# Every icon is a PNG of its folder's size, drawn like the home-screen icon:
# blue inside, see-through in the corner.
for size in 16 22 24 32 48 64 128 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  if [ ! -f "$icon" ]; then fail "no ${size}x${size} icon"; continue; fi
  python3 - "$icon" "$size" <<'PY' || fail "the ${size}x${size} icon is not the app's drawing"
import struct, sys, zlib
path, size = sys.argv[1], int(sys.argv[2])
data = open(path, "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
w, h, depth, colour = struct.unpack(">IIBB", data[16:26])
assert (w, h, depth, colour) == (size, size, 8, 6), (w, h, depth, colour)
idat, pos = b"", 8
while pos < len(data):
    n = struct.unpack(">I", data[pos:pos + 4])[0]
    if data[pos + 4:pos + 8] == b"IDAT":
        idat += data[pos + 8:pos + 8 + n]
    pos += 12 + n
raw = zlib.decompress(idat)
stride = 1 + 4 * size
assert all(raw[y * stride] == 0 for y in range(size)), "filtered rows"
px = lambda x, y: raw[y * stride + 1 + 4 * x: y * stride + 5 + 4 * x]
assert px(0, 0)[3] == 0, "corner is not see-through"
r, g, b, a = px(size // 10, size // 2)
assert a == 255 and b > 200 and r < 120, (r, g, b, a)
PY
done

for page in vantrel vantrel-headless; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)" \
    || fail "man cannot show $page(1)"
  [ -z "$warnings" ] || fail "$page(1) renders with warnings: $warnings"
done
man -l "$root/usr/share/man/man1/vantrel-headless.1.gz" 2>/dev/null | grep -q -- '--resolution' \
  || fail "vantrel-headless(1) does not describe --resolution"
pass "files, desktop entry, metainfo, icons and man pages"

# ---- Depends names the package of every library the programs link ----
depends="$(dpkg-deb -f "$deb" Depends)"
depends_names=" $(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | grep . | tr '\n' ' ')"
for program in vantrel vantrel-headless; do
  binary="$root/usr/bin/$program"
  for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path="$(ldd "$binary" | awk -v so="$soname" '$1 == so { print $3 }')"
    if [ -z "$path" ] || [ ! -e "$path" ]; then fail "$program links $soname, which is not installed here"; continue; fi
    owner=""
    for candidate in "$path" "$(realpath "$path")" "${path#/usr}" "/usr${path}"; do
      owner="$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1)" && [ -n "$owner" ] && break
    done
    if [ -z "$owner" ]; then fail "no Debian package owns $path ($soname)"; continue; fi
    case "$depends_names" in
      *" $owner "*) ;;
      *) fail "$program links $soname from $owner, which Depends does not name" ;;
    esac
  done
done
pass "Depends: $depends"

# ---- the unpacked programs answer like installed commands ----
[ "$("$root/usr/bin/vantrel-headless" --version)" = "vantrel-headless $version" ] || fail "vantrel-headless --version"
[ "$("$root/usr/bin/vantrel" --version)" = "vantrel $version" ] || fail "vantrel --version"
help="$("$root/usr/bin/vantrel-headless" --help)" || fail "vantrel-headless --help exits with an error"
for option in --mode --quality --audio --resolution --json --version; do
  case "$help" in *"$option"*) ;; *) fail "vantrel-headless --help does not name $option" ;; esac
done
if "$root/usr/bin/vantrel-headless" --bogus >/dev/null 2>"$work/bogus.err"; then fail "a wrong option is accepted"; fi
grep -q 'unknown option: --bogus' "$work/bogus.err" || fail "a wrong option is not named"
pass "--version and --help"

# ---- one session of the unpacked vantrel-headless on the test X server ----
display="$(cat "$display_file")"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
DISPLAY="$display" "$root/usr/bin/vantrel-headless" --json --audio off --port "$port" \
  >"$work/headless.out" 2>"$work/headless.err" &
headless_pid=$!
for _ in $(seq 1 300); do
  [ -s "$work/headless.out" ] && break
  kill -0 "$headless_pid" 2>/dev/null || break
  sleep 0.1
done
if ! python3 - "$work/headless.out" "$port" <<'PY'; then
import json, sys, time, urllib.parse, urllib.request
session = json.loads(open(sys.argv[1]).readline())
port = sys.argv[2]
token = urllib.parse.parse_qs(urllib.parse.urlparse(session["url"]).query)["t"][0]
def get(path):
    for _ in range(100):  # the server binds just after the session line
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=5) as r:
                return r.read().decode("utf-8")
        except OSError:
            time.sleep(0.1)
    raise SystemExit(f"nothing answers {path}")
pair = get("/pair")
viewer = get("/?t=" + token)
assert "Enter the 6-digit code shown on your computer." in pair, pair
assert "aparece en tu computadora." in pair, pair
assert "Connecting to your computer…" in viewer and "Conectando con tu computadora…" in viewer
for page in (pair, viewer):
    assert "{{" not in page and "your Mac" not in page and "tu Mac" not in page
PY
  fail "the unpacked vantrel-headless did not open a session that serves the pages"
  cat "$work/headless.out" "$work/headless.err" >&2
fi
kill -TERM "$headless_pid" 2>/dev/null || true
status=0
wait "$headless_pid" || status=$?
headless_pid=""
[ "$status" -eq 0 ] || { cat "$work/headless.err" >&2; fail "vantrel-headless ended with status $status after SIGTERM"; }
if grep -q 'server error' "$work/headless.err"; then cat "$work/headless.err" >&2; fail "the server reported an error"; fi
pass "vantrel-headless served a session on $display and ended cleanly"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the package is sound"
