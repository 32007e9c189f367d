# Sourced by the script tests: a scratch copy of the repository's scripts and
# a PATH of stand-ins, so that scripts/setup and tovc.sh run for real while
# apt, sudo, dpkg-query, npm, node, date, cmake and ninja only record what
# they were asked (in $calls) and answer as the test says:
#   $installed          the packages dpkg-query reports installed, one a line
#   $today              what `date +%F` prints
#   FAKE_NPM_FAIL=1     npm ci fails as it does without the registry
#   no_node, with_node  take node and npm off PATH, put them back
# Nothing outside the scratch folder is touched, whoever runs the test.
#
#   sandbox_init SOURCE_DIR   sets scratch, repo, calls, installed, today, PATH
#   check NAME COMMAND…       runs the command; a failure is counted
#   finish                    exits 1 when a check failed

sandbox_init() {
  local src=$1
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/tovc-script-test.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  repo="$scratch/repo"
  calls="$scratch/calls"
  installed="$scratch/installed"
  today="$scratch/today"
  mkdir -p "$repo/scripts" "$repo/tests/mcp" "$scratch/bin"
  cp "$src/scripts/setup" "$repo/scripts/setup"
  cp "$src/tovc.sh" "$repo/tovc.sh"
  cp "$src/tests/mcp/package.json" "$src/tests/mcp/package-lock.json" "$repo/tests/mcp/"
  : >"$calls"
  : >"$installed"
  echo 2026-06-03 >"$today"

  # The real tools the scripts use, and nothing else from the machine.
  local tool path
  for tool in bash env dirname id grep sed head tail mktemp tee rm mkdir cat cp mv touch chmod nproc sort tr wc; do
    path=$(command -v "$tool") || { echo "script test: $tool is missing" >&2; exit 1; }
    ln -s "$path" "$scratch/bin/$tool"
  done

  local fake="$scratch/bin"
  cat >"$fake/dpkg-query" <<END
#!/bin/bash
# dpkg-query -W -f=FORMAT PACKAGE...: the installed ones of \$installed.
echo "dpkg-query" >>"$calls"
shift 2
declare -A have=()
while read -r p; do have[\$p]=1; done <"$installed"
for p in "\$@"; do
  if [[ -n \${have[\$p]:-} ]]; then echo "\$p install ok installed"; else echo "\$p unknown ok not-installed"; fi
done
END
  cat >"$fake/apt-get" <<END
#!/bin/bash
echo "apt-get \$*" >>"$calls"
END
  cat >"$fake/sudo" <<END
#!/bin/bash
echo "sudo" >>"$calls"
exec "\$@"
END
  cat >"$fake/date" <<END
#!/bin/bash
cat "$today"
END
  cat >"$fake/cmake" <<END
#!/bin/bash
echo "cmake \$*" >>"$calls"
# Configuring makes the build folder's ninja file.
if [[ "\$1" == -S ]]; then mkdir -p "\$4" && touch "\$4/build.ninja"; fi
END
  cat >"$fake/ninja" <<END
#!/bin/bash
echo "ninja \$*" >>"$calls"
END
  # By name: the links to the machine's tools must stay untouched.
  (cd "$fake" && chmod +x dpkg-query apt-get sudo date cmake ninja)
  with_node
  PATH="$fake"
  export PATH
}

with_node() {
  cat >"$scratch/bin/npm" <<END
#!/bin/bash
echo "npm \$*" >>"$calls"
if [[ "\${FAKE_NPM_FAIL:-0}" == 1 ]]; then
  echo "npm error code ECONNREFUSED" >&2
  echo "npm error syscall connect" >&2
  exit 1
fi
mkdir -p node_modules/@modelcontextprotocol/sdk
END
  cat >"$scratch/bin/node" <<END
#!/bin/bash
echo "node \$*" >>"$calls"
END
  chmod +x "$scratch/bin/npm" "$scratch/bin/node"
}

no_node() {
  rm -f "$scratch/bin/node" "$scratch/bin/npm"
}

failed=0
check() {
  local name=$1
  shift
  if ! "$@"; then
    echo "FAIL: $name" >&2
    failed=$((failed + 1))
  fi
}

finish() {
  if [[ $failed -gt 0 ]]; then
    echo "$failed checks failed" >&2
    exit 1
  fi
  echo "all checks passed"
}
