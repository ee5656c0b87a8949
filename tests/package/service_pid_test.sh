#!/usr/bin/env bash
# The test services' stop runs as root and signals whole process groups: a pid
# file that names a process other than the one started (the service died and
# its number went to another program) must not get that program killed.
set -euo pipefail
cd "$(dirname "$0")/../.."
work="$(mktemp -d)"
stranger=""
cleanup() {
  [ -n "$stranger" ] && kill -KILL "$stranger" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail=0

for service in xorg sway mutter; do
  dir="$work/$service"
  mkdir -p "$dir"
  # A program of someone else's, leading a process group of its own, at the pid the file names.
  setsid sleep 300 </dev/null >/dev/null 2>&1 &
  stranger=$!
  case "$service" in
    xorg) pidfile="$dir/pid" ;;
    sway) pidfile="$dir/sway.pid" ;;
    mutter) pidfile="$dir/mutter.pid" ;;
  esac
  echo "$stranger" >"$pidfile"
  echo 1 >"$pidfile.start"  # started long before the stranger
  bash "scripts/services/$service" stop "$dir" >/dev/null 2>&1 || true
  if ! kill -0 "$stranger" 2>/dev/null; then
    echo "FAIL: $service stop killed a process its pid file named but did not start"
    fail=1
  fi
  [ -e "$pidfile" ] && { echo "FAIL: $service stop left its pid file"; fail=1; }
  kill -KILL "$stranger" 2>/dev/null || true
  stranger=""
done
exit "$fail"
