#!/usr/bin/env bash
# tovc.sh on a machine with only tovc's packages (no Qt, no Node.js): it asks
# scripts/setup for tovc's part alone, so apt and npm are not touched, then
# configures build/ when needed, builds tovc and the data pack, and runs tovc
# in the caller's folder with standard output and exit code tovc's own.
#
#   tovc_sh_test.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sandbox.sh"
sandbox_init "$1"

# Only what --tovc asks for is installed.
"$repo/scripts/setup" --tovc --print-packages >"$installed"
no_node

# tovc stands in as a script: prints its version line, its folder and its
# arguments, and ends with 3.
mkdir -p "$repo/build/bin"
cat >"$repo/build/bin/tovc" <<'END'
#!/bin/bash
echo "tovc 9.9.9"
pwd
printf '%s\n' "$@"
exit 3
END
chmod +x "$repo/build/bin/tovc"
caller="$scratch/elsewhere"
mkdir -p "$caller"

no_apt() { ! grep -q '^apt-get' "$calls"; }
no_npm() { ! grep -q '^npm' "$calls"; }
called() { grep -qxF "$1" "$calls"; }
configured() { grep -q '^cmake -S ' "$calls"; }

# A fresh clone: no build/build.ninja yet.
status=0
out=$(cd "$caller" && "$repo/tovc.sh" --version "a b" 2>"$scratch/stderr") || status=$?
expected=$(printf 'tovc 9.9.9\n%s\n--version\na b' "$caller")
check "standard output is tovc's alone" test "$out" == "$expected"
check "the exit code is tovc's" test "$status" -eq 3
check "only tovc's packages installed: no apt" no_apt
check "no npm" no_npm
check "build/ is configured" called "cmake -S $repo -B $repo/build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo"
check "tovc and the data pack are built" called "cmake --build $repo/build --target tovc sample_pack -j $(nproc)"

# The build present: not configured again.
: >"$calls"
(cd "$caller" && "$repo/tovc.sh" --version >/dev/null 2>&1) || true
check "build present: not configured again" bash -c "! grep -q '^cmake -S ' '$calls'"
check "build present: brought up to date" called "cmake --build $repo/build --target tovc sample_pack -j $(nproc)"
check "build present: no apt" no_apt

# A package of tovc's missing: set-up installs it, and nothing of Qt.
grep -vxF libpng-dev "$installed" >"$installed.new" && mv "$installed.new" "$installed"
: >"$calls"
(cd "$caller" && "$repo/tovc.sh" --version >/dev/null 2>&1) || true
check "the missing package alone is installed" called "apt-get install -y -q --no-install-recommends libpng-dev"

finish
