#!/bin/sh
# Runs a command in a private session bus with an unlocked GNOME Keyring in a throw-away home.
set -e
home=$(mktemp -d "${TMPDIR:-/tmp}/nibora-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
exec dbus-run-session -- sh -c '
  printf "%s" "test-keyring-password" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  daemon=$!
  gdbus wait --session --timeout 20 org.freedesktop.secrets || { kill $daemon; exit 1; }
  "$@"; status=$?
  kill $daemon 2>/dev/null; wait $daemon 2>/dev/null
  exit $status' run-in-keyring "$@"
