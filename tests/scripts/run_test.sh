#!/usr/bin/env bash
# scripts/run and scripts/setup for a user without root (as root this test
# drops to the user nobody with setpriv), on a copy of the source tree:
#  - built already, build packages "missing": scripts/run starts the built
#    desk (tmux) and makes the data root, without asking apt or sudo;
#  - not built, packages missing, no sudo: scripts/run names the packages
#    and stops with status 1, without asking apt;
#  - scripts/setup --test names the test packages the same way;
#  - with KEYRENTAL_LONG=1 also a real build and start as that user.
# dpkg-query, apt-get and sudo are replaced by stand-ins on PATH that
# report nothing installed and log every call.
# usage: run_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1 build=$2
tmp=$(mktemp -d /tmp/keyrental-run-XXXXXX)
chmod 755 "$tmp"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if ! command -v setpriv >/dev/null; then echo "run_test: setpriv missing"; exit 1; fi
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
user_run() { "${as_user[@]}" env -i HOME="$tmp/home" SHELL=/bin/bash PATH="$1:/usr/bin:/bin" LANG=C.UTF-8 TERM=xterm-256color "${@:2}"; }
sock="kr-run-$$"
cleanup() { user_run /usr/bin tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT

# The source tree without build trees, owned by the user.
mkdir -p "$tmp/home" "$tmp/src"
tar -C "$src" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$tmp/src" -xf -
# Stand-ins: nothing is installed; apt-get and sudo only log.
fake=$tmp/fake
mkdir -p "$fake"
printf '#!/bin/sh\necho "dpkg-query $*" >>%s/calls\nexit 1\n' "$tmp" >"$fake/dpkg-query"
printf '#!/bin/sh\necho "apt-get $*" >>%s/calls\nexit 1\n' "$tmp" >"$fake/apt-get"
chmod 755 "$fake"/*
[ -n "${as_user[*]}" ] && chown -R nobody:nogroup "$tmp/home" "$tmp/src"
: >"$tmp/calls"; chmod 666 "$tmp/calls"

# --- not built, packages missing, no sudo --------------------------------------
user_run "$fake" bash "$tmp/src/scripts/run" >"$tmp/out" 2>"$tmp/err" </dev/null
code=$?
[ "$code" = 1 ] || fail "unbuilt scripts/run: exit $code, expected 1; $(cat "$tmp/err")"
for p in g++ cmake ninja-build libncurses-dev; do
  grep -q -- "$p" "$tmp/err" || fail "unbuilt scripts/run does not name $p: $(cat "$tmp/err")"
done
grep -q "scripts/run: keyrental is not built" "$tmp/err" || fail "no closing message: $(cat "$tmp/err")"
for p in libgtest-dev tmux cups xterm; do
  grep -q -- "$p" "$tmp/err" && fail "scripts/run asks for the test package $p"
done
grep -q "^apt-get" "$tmp/calls" && fail "scripts/run called apt-get: $(cat "$tmp/calls")"

user_run "$fake" bash "$tmp/src/scripts/setup" --test >"$tmp/out" 2>"$tmp/err" </dev/null
code=$?
[ "$code" = 1 ] || fail "setup --test without root: exit $code, expected 1"
for p in g++ libgtest-dev tmux faketime cups xvfb xterm xdotool; do
  grep -q -- "$p" "$tmp/err" || fail "setup --test does not name $p: $(cat "$tmp/err")"
done
grep -q "^apt-get" "$tmp/calls" && fail "setup called apt-get: $(cat "$tmp/calls")"

# --- built already: starts without apt ----------------------------------------------
if command -v tmux >/dev/null; then
  mkdir -p "$tmp/src/build/src/app" "$tmp/src/build/tools/admin"
  cp "$build/src/app/keyrental" "$tmp/src/build/src/app/"
  cp "$build/tools/admin/keyrental-admin" "$tmp/src/build/tools/admin/"
  [ -n "${as_user[*]}" ] && chown -R nobody:nogroup "$tmp/src/build"
  user_run "$fake" tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
    "bash '$tmp/src/scripts/run'; echo \$? >'$tmp/home/exit'; sleep 5"
  for _ in $(seq 100); do
    user_run /usr/bin tmux -L "$sock" capture-pane -p 2>/dev/null | grep -q HUVUDMENY && break
    sleep 0.1
  done
  screen=$(user_run /usr/bin tmux -L "$sock" capture-pane -p 2>&1)
  grep -q HUVUDMENY <<<"$screen" || fail "scripts/run with a built desk showed no HUVUDMENY: $screen"
  user_run /usr/bin tmux -L "$sock" send-keys Escape
  for _ in $(seq 100); do [ -s "$tmp/home/exit" ] && break; sleep 0.1; done
  [ "$(cat "$tmp/home/exit" 2>/dev/null)" = 0 ] || fail "the desk did not end with 0 after Esc"
  [ -f "$tmp/home/.local/share/keyrental/C/ZEK/NYCKEL/DATA/KUNDREG.SYS" ] ||
    fail "scripts/run did not make the data root in the user's home"
  grep -q "^apt-get" "$tmp/calls" && fail "scripts/run with a built desk called apt-get: $(cat "$tmp/calls")"
  user_run /usr/bin tmux -L "$sock" kill-server 2>/dev/null
else
  echo "run_test: tmux missing, the start of a built desk is not tried"
fi

# --- a real build as the user (the runtime and build packages are there) ---------
if [ "${KEYRENTAL_LONG:-0}" = 1 ]; then
  rm -rf "$tmp/src/build" "$tmp/home/.local"
  user_run /usr/bin bash -c "cd '$tmp/src' && KEYRENTAL_ROOT='$tmp/home/root' scripts/run --bogus" \
    >"$tmp/out" 2>"$tmp/err" </dev/null
  code=$?
  # The desk was built and started: it refuses the option with status 2.
  [ "$code" = 2 ] || fail "built as the user: exit $code: $(tail -20 "$tmp/err")"
  grep -q "unrecognized argument '--bogus'" "$tmp/err" || fail "built as the user: $(tail -20 "$tmp/err")"
fi

if [ "$failures" -ne 0 ]; then echo "run_test: $failures failures"; exit 1; fi
echo "run_test: all checks passed"
