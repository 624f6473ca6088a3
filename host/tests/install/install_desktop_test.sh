#!/usr/bin/env bash
# `make install` for a user: installs under a prefix with awkward characters, twice, then asks GLib
# (what file managers use) whether Nibora handles PDFs and what the entry starts for a chosen file.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

prefix="$work/my \"apps\" \$HOME"
# Stands in for the app: records the arguments it was started with.
cat >"$work/recorder" <<SH
#!/bin/sh
printf '%s\n' "\$@" >"$work/started-with"
SH
chmod +x "$work/recorder"

fail() { echo "FAIL: $*" >&2; exit 1; }

for run in 1 2; do
  PREFIX=$prefix NIBORA_BINARY=$work/recorder "$repo/scripts/install-desktop" >/dev/null
done
entry="$prefix/share/applications/ai.nibora.desktop.desktop"
for f in "$prefix/bin/nibora" "$entry" \
         "$prefix/share/icons/hicolor/"{32x32,128x128,256x256}"/apps/ai.nibora.desktop.png"; do
  [ -f "$f" ] || fail "missing $f"
done
[ -z "$(find "$prefix" -name '*.new')" ] || fail "temporary files left behind"
cmp -s "$repo/host/icons/128x128@2x.png" "$prefix/share/icons/hicolor/256x256/apps/ai.nibora.desktop.png" \
  || fail "the 256 px icon is not the 128x128@2x picture"

desktop-file-validate "$entry" || fail "the desktop entry is not valid"
export XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS=/usr/share XDG_CONFIG_HOME="$work/config" HOME="$work"
handlers=$(gio mime application/pdf)
grep -q 'ai\.nibora\.desktop\.desktop' <<<"$handlers" || fail "not offered for application/pdf: $handlers"

document="$work/a contract \$1.pdf"
: >"$document"
gio launch "$entry" "$document" "$work/second.pdf"
for _ in $(seq 50); do [ -s "$work/started-with" ] && break; sleep 0.1; done
printf '%s\n%s\n' "$document" "$work/second.pdf" | cmp -s - "$work/started-with" \
  || fail "the entry started the app with: $(cat "$work/started-with" 2>/dev/null)"
echo "1 passed, 0 failed"
