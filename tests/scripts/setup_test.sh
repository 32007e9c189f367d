#!/usr/bin/env bash
# scripts/setup: what it asks apt for with and without the desktop part, that
# it touches neither apt nor npm when nothing is missing, and that a failed
# npm ci is remembered for the rest of its day.
#
#   setup_test.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh"
sandbox_init "$1"
setup="$repo/scripts/setup"
marker="$repo/build/npm-ci-failed"
modules="$repo/tests/mcp/node_modules"

contains() { grep -qxF "$2" <<<"$1"; }
lacks() { ! grep -qxE "$2" <<<"$1"; }
empty_calls() { [[ ! -s "$calls" ]]; }
called() { grep -qxF "$1" "$calls"; }
not_called() { ! grep -q "$1" "$calls"; }
calls_of() { grep -c "$1" "$calls" || true; }

# --- The package lists.
everything=$("$setup" --print-packages)
for_tovc=$("$setup" --tovc --print-packages)
check "print mode asks nothing of dpkg, apt or npm" empty_calls
check "tovc needs the compiler and the libraries" contains "$for_tovc" g++
check "tovc needs the pack's EGM96 grid" contains "$for_tovc" proj-data
check "configuring build/ needs the test frameworks" contains "$for_tovc" libgtest-dev
check "no Qt, fonts or X server for tovc" lacks "$for_tovc" '(qt6|qml6|libqt6).*|fonts-.*|xvfb|xauth'
check "no outside validators for tovc" lacks "$for_tovc" 'gdal-bin|proj-bin|geographiclib-tools'
check "no Node.js for tovc" lacks "$for_tovc" 'nodejs|npm'
check "everything has Qt" contains "$everything" qt6-base-dev
check "everything has the QML modules" contains "$everything" qml6-module-qtquick-controls
check "everything has the validators" contains "$everything" gdal-bin
check "node found: Debian's Node.js is not asked for" lacks "$everything" 'nodejs|npm'
missing_from_everything=$(grep -vxF -f <(printf '%s\n' "$everything") <<<"$for_tovc" || true)
check "tovc's list is part of the whole ($missing_from_everything)" test -z "$missing_from_everything"
no_node
check "without node, Debian's Node.js and npm are asked for" contains "$("$setup" --print-packages)" nodejs
check "... and npm" contains "$("$setup" --print-packages)" npm
check "... but not for tovc" lacks "$("$setup" --tovc --print-packages)" 'nodejs|npm'
with_node

# --- tovc's packages alone are installed (the desktop's are not): --tovc
# does nothing.
printf '%s\n' "$for_tovc" >"$installed"
: >"$calls"
check "--tovc succeeds" "$setup" --tovc
check "--tovc with its packages installed calls no apt" not_called apt-get
check "--tovc never runs npm" not_called npm

# One of tovc's packages missing: exactly that one is installed.
grep -vxF cmake <<<"$for_tovc" >"$installed"
: >"$calls"
"$setup" --tovc 2>/dev/null
check "the missing package is installed alone" called "apt-get install -y -q --no-install-recommends cmake"
check "apt's lists are refreshed first" called "apt-get update -q"

# --- Everything installed, node_modules current: nothing is touched.
printf '%s\n' "$everything" >"$installed"
mkdir -p "$modules"
touch -d '2026-01-01 00:00' "$repo/tests/mcp/package-lock.json"
: >"$calls"
"$setup"
check "nothing missing: no apt" not_called apt-get
check "nothing missing: no npm" not_called npm

# --- npm ci fails (no registry): noted with the day and the reason.
rm -rf "$modules"
: >"$calls"
status=0
errors=$(FAKE_NPM_FAIL=1 "$setup" 2>&1) || status=$?
check "a failed npm ci does not fail the set-up" test "$status" -eq 0
check "npm ci ran once" test "$(calls_of '^npm ci')" -eq 1
check "the failure is noted" test -f "$marker"
check "the note holds the day" test "$(head -n 1 "$marker" 2>/dev/null)" == 2026-06-03
check "the note holds npm's reason" grep -q "npm ci exit 1: npm error code ECONNREFUSED" "$marker"
check "no half-installed node_modules stays" test ! -e "$modules"
check "npm's own lines are shown" grep -q "npm error code ECONNREFUSED" <<<"$errors"

# Later the same day: skipped in one line, without npm.
: >"$calls"
errors=$(FAKE_NPM_FAIL=1 "$setup" 2>&1) || true
check "same day: npm is not run again" not_called npm
check "same day: one line says so" test "$(wc -l <<<"$errors")" -eq 1
check "same day: the line gives the reason" grep -q "failed today (npm ci exit 1: npm error code ECONNREFUSED)" <<<"$errors"

# --retry-npm (./test.sh) tries again all the same.
: >"$calls"
FAKE_NPM_FAIL=1 "$setup" --retry-npm 2>/dev/null
check "--retry-npm runs npm ci" test "$(calls_of '^npm ci')" -eq 1

# A changed lock file is tried the same day.
touch -d '2026-01-01 00:00' "$marker"
touch "$repo/tests/mcp/package-lock.json"
: >"$calls"
FAKE_NPM_FAIL=1 "$setup" 2>/dev/null
check "a lock file newer than the note: npm ci runs" test "$(calls_of '^npm ci')" -eq 1

# The next day it is tried again; success removes the note.
echo 2026-06-04 >"$today"
touch -d '2026-01-01 00:00' "$repo/tests/mcp/package-lock.json"
: >"$calls"
"$setup" 2>/dev/null
check "the next day: npm ci runs" test "$(calls_of '^npm ci')" -eq 1
check "success removes the note" test ! -e "$marker"
check "success leaves node_modules" test -d "$modules/@modelcontextprotocol/sdk"

status=0
"$setup" --bogus 2>/dev/null || status=$?
check "an unknown argument is a usage error" test "$status" -eq 2

finish
