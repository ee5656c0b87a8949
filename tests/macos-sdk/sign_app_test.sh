#!/usr/bin/env bash
# The Mac's signing step, with the keychain and codesign stood in for: it
# signs with the Apple Development certificate when the keychain lists one
# (by its hash), else ad hoc, and says which it did.
set -euo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/packaging/macos/sign-app"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cat > "$work/bin/codesign" <<'FAKE'
#!/bin/sh
echo "$*" > "$WORK/codesign.args"
FAKE
cat > "$work/bin/security" <<'FAKE'
#!/bin/sh
cat "$WORK/identities"
FAKE
chmod +x "$work/bin/codesign" "$work/bin/security"
export WORK="$work" PATH="$work/bin:$PATH"

fail=0
check() {  # name, keychain listing, expected --sign value, expected text
  printf '%b' "$2" > "$work/identities"
  rm -f "$work/codesign.args"
  out=$("$script" /tmp/Vantrel.app)
  args=$(cat "$work/codesign.args" 2>/dev/null || echo "codesign not run")
  if [[ "$args" != "--force --sign $3 --timestamp=none /tmp/Vantrel.app" ]]; then
    echo "FAIL $1: codesign $args"; fail=1
  elif [[ "$out" != *"$4"* ]]; then
    echo "FAIL $1: said: $out"; fail=1
  else
    echo "ok   $1"
  fi
}
dev='  1) 0123456789ABCDEF0123456789ABCDEF01234567 "Apple Development: Jane Doe (ABCDE12345)"\n'
dist='  1) FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF "Apple Distribution: Jane Doe (ABCDE12345)"\n'
count='     1 valid identities found\n'
check "a development certificate" "$dev$count" 0123456789ABCDEF0123456789ABCDEF01234567 \
  'signed with "Apple Development: Jane Doe (ABCDE12345)"'
check "only a distribution certificate" "$dist$count" - "signed ad hoc"
check "the development one after another kind" \
  "$dist${dev/1)/2)}     2 valid identities found\n" 0123456789ABCDEF0123456789ABCDEF01234567 "Apple Development"
check "an empty keychain" "     0 valid identities found\n" - "remove Vantrel under System Settings"
exit $fail
