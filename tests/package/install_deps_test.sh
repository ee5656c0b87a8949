#!/usr/bin/env bash
# What each make target installs: running the app brings the build's libraries
# and the virtual desktop, never the test suite's browsers, compositors, test
# frameworks or a desktop root; the test suite's purpose holds everything.
set -euo pipefail
cd "$(dirname "$0")/../.."

fail=0
list() { bash scripts/install-deps --list "$1"; }
has() { grep -qx -- "$2" <<<"$1"; }

run="$(list run)"
test_list="$(list test)"
for p in chromium webkit2gtk-driver nodejs npm mutter sway pipewire wireplumber debootstrap \
  libgtest-dev libbenchmark-dev clang-16 lintian avahi-daemon pulseaudio; do
  if has "$run" "$p"; then
    echo "FAIL: make run would install $p, which only the tests need"
    fail=1
  fi
done
for p in cmake libwebkit2gtk-4.1-dev libpipewire-0.3-dev libturbojpeg0-dev xserver-xorg-video-dummy xterm; do
  has "$run" "$p" || { echo "FAIL: make run would not install $p"; fail=1; }
done
# Every purpose's package is one the test suite has too.
for purpose in run bench package; do
  while read -r p; do
    has "$test_list" "$p" || { echo "FAIL: $p of $purpose is missing from test"; fail=1; }
  done < <(list "$purpose")
done
# The targets ask for their own purpose; only the tests make a desktop root.
for target in run bench package; do
  plan="$(make -n "$target" 2>/dev/null)"
  grep -q "install-deps $target" <<<"$plan" || { echo "FAIL: make $target does not install for $target"; fail=1; }
  if grep -q "install-deps test\|desktop-root" <<<"$plan"; then
    echo "FAIL: make $target installs the test suite's packages"
    fail=1
  fi
done
if bash scripts/install-deps --list nonsense >/dev/null 2>&1; then
  echo "FAIL: an unknown purpose was taken"
  fail=1
fi
exit "$fail"
