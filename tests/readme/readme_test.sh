#!/usr/bin/env bash
# Runs every command the README shows, as a reader would from the repository
# folder, so that a README drifting from the programs fails the suite.
#
#   readme_test.sh SOURCE_DIR BIN_DIR DESKTOP_BUILT(1|0) CMAKE
#
# Every fenced block of the README names its kind:
#   sh       commands, one a line (a line ending in "\" goes on): each is run
#            and must succeed;
#   console  the convert example with what it prints: ReadmeExampleTest
#            (tovc_tests) runs it and compares the output line by line, so it
#            is only recognised here;
#   json     the data pack manifest (used by the packtool build command that
#            follows it) or an MCP client's mcpServers entry (its command is
#            started and spoken to).
#
# The commands run in a scratch folder standing for the repository: data/ is
# the real one, build/bin/ is BIN_DIR, ./tovc.sh runs BIN_DIR/tovc (tovc.sh
# itself, which installs and builds, is checked by tests/scripts), HOME and
# the temporary folders are the scratch folder's own, and there is no display.
# Only what a real machine has and this one must not have is stood in for:
#   - "gsi/": GSI's parameter files are the test fixtures of the same forms;
#   - "/secure/pack.key": a fresh random key;
#   - "cmake -S . -B build": configures a scratch folder, without tests,
#     benchmarks and the desktop program (only the data pack options are
#     under test);
#   - "/home/you" in the mcpServers entry: the scratch HOME;
#   - the desktop program: without a display it must say so and stop, which
#     shows that the command names it; "-open" hands over to a stand-in that
#     records what it was given.
# ./test.sh is this suite's own runner and is not run.
set -euo pipefail

[[ $# -eq 4 ]] || { echo "usage: readme_test.sh SOURCE_DIR BIN_DIR DESKTOP_BUILT CMAKE" >&2; exit 2; }
src=$1
bin=$2
desktop=$3
cmake=$4
readme="$src/README.md"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tovc-readme-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
repo="$scratch/repo"
mkdir -p "$repo/build" "$repo/home" "$repo/tmp" "$repo/run" "$scratch/blocks" "$scratch/out"
chmod 700 "$repo/run"
ln -s "$src/data" "$repo/data"
ln -s "$bin" "$repo/build/bin"
printf '#!/bin/sh\nexec "%s/tovc" "$@"\n' "$bin" >"$repo/tovc.sh"
# The desktop stand-in for -open: records its arguments, all at once.
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/gui-args.part" && mv "%s/gui-args.part" "%s/gui-args"\n' \
  "$scratch" "$scratch" "$scratch" >"$scratch/gui"
chmod +x "$repo/tovc.sh" "$scratch/gui"

failures=0
ran=0
not_run=()
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run_in_repo COMMAND [STDIN-FILE]: runs the command text with bash in the
# scratch repository; sets status, and leaves the output in $scratch/out/.
run_in_repo() {
  local input=${2:-/dev/null}
  status=0
  (cd "$repo" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
     HOME="$repo/home" TMPDIR="$repo/tmp" XDG_RUNTIME_DIR="$repo/run" \
     XDG_DATA_HOME="$repo/home/.local/share" XDG_CONFIG_HOME="$repo/home/.config" \
     TOVC_GUI="$scratch/gui" timeout 240 bash -c "$1") \
    <"$input" >"$scratch/out/stdout" 2>"$scratch/out/stderr" || status=$?
  ran=$((ran + 1))
}

show_output() {
  echo "--- standard output:" >&2
  head -c 4000 "$scratch/out/stdout" >&2 || true
  echo "--- standard error:" >&2
  head -c 4000 "$scratch/out/stderr" >&2 || true
}

expect_success() {
  if [[ $status -ne 0 ]]; then
    fail "exit $status: $1"
    show_output
    return 1
  fi
}

# words COMMAND: the command's words as bash expands them in the scratch
# repository (HOME included), one a line.
words() {
  (cd "$repo" && HOME="$repo/home" bash -c "printf '%s\n' $1")
}

# The MCP handshake and one tool call, as an MCP client begins.
mcp_input="$scratch/mcp-input"
cat >"$mcp_input" <<'EOF'
{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"readme-test","version":"1"}}}
{"jsonrpc":"2.0","method":"notifications/initialized"}
{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"tovc_info","arguments":{}}}
EOF

# check_mcp COMMAND WORD...: creates the folders the words allow (each must
# lie in the scratch folder), runs the command with the handshake on its
# standard input and expects the server's answers, naming those folders.
check_mcp() {
  local command=$1
  shift
  local -a allowed=()
  local previous="" word
  for word in "$@"; do
    if [[ $previous == --allow ]]; then
      if [[ $word != "$repo"/* ]]; then
        fail "the allowed folder $word is not under the test's HOME: $command"
        return
      fi
      mkdir -p "$word"
      allowed+=("$word")
    fi
    previous=$word
  done
  if [[ ${#allowed[@]} -eq 0 ]]; then
    fail "the MCP server is shown without an allowed folder: $command"
    return
  fi
  run_in_repo "$command" "$mcp_input"
  expect_success "$command" || return 0
  if ! grep -qF '"serverInfo":{"name":"tovc"' "$scratch/out/stdout"; then
    fail "no initialize answer from the MCP server: $command"
    show_output
  fi
  for word in "${allowed[@]}"; do
    if ! grep '"id":2' "$scratch/out/stdout" | grep -qF -e "$word" -e "$(cd "$word" && pwd -P)"; then
      fail "tovc_info does not name the allowed folder $word: $command"
      show_output
    fi
  done
}

key_file="$repo/secure/pack.key"
mkdir -p "$(dirname "$key_file")"
od -An -tx1 -N32 /dev/urandom | tr -d ' \n' >"$key_file"

run_sh_command() {
  local command=$1
  command=${command//\/secure\/pack.key/$key_file}
  local -a raw
  read -ra raw <<<"$command"
  local i=0
  while [[ $i -lt ${#raw[@]} && ${raw[$i]} =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; do i=$((i + 1)); done
  local program=${raw[$i]:-}
  local sub=${raw[$((i + 1))]:-}

  case $program in
    ./test.sh)
      not_run+=("$command: the suite's own runner")
      ;;
    build/bin/PlenvarJP)
      if [[ $desktop != 1 ]]; then
        not_run+=("$command: the desktop program is not built in this configuration")
        return
      fi
      run_in_repo "$command"
      if [[ $status -ne 1 ]] || ! grep -qF '画面を出す先（DISPLAY）がありません' "$scratch/out/stderr"; then
        fail "without a display the desktop program should say so and end with 1 (exit $status): $command"
        show_output
      fi
      ;;
    cmake)
      local prefix="cmake -S . -B build "
      if [[ $command != "$prefix"* ]]; then
        fail "a cmake command other than \"$prefix…\": $command"
        return
      fi
      local build="$scratch/release-build"
      run_in_repo "\"$cmake\" -S \"$src\" -B \"$build\" -G Ninja -DTOVC_BUILD_TESTS=OFF -DTOVC_BUILD_BENCH=OFF -DTOVC_DESKTOP=OFF ${command#"$prefix"}"
      expect_success "$command" || return 0
      local pack_file="" word
      while IFS= read -r word; do
        [[ $word == -DPACK_FILE=* ]] && pack_file=${word#-DPACK_FILE=}
      done < <(words "$command")
      if [[ -z $pack_file ]] || ! cmp -s "$pack_file" "$build/bin/Data/$(basename "$pack_file")"; then
        fail "configure did not put the release pack ${pack_file:-(no PACK_FILE)} into bin/Data: $command"
      fi
      ;;
    build/bin/packtool)
      if [[ $sub == build ]]; then
        prepare_gsi "$command" || return 0
      fi
      run_in_repo "$command"
      expect_success "$command" || true
      ;;
    *)
      local -a expanded
      mapfile -t expanded < <(words "$command")
      if [[ $program == build/bin/tovc && $sub == mcp ]]; then
        check_mcp "$command" "${expanded[@]}"
        return
      fi
      local opens=0 word
      for word in "${expanded[@]}"; do
        [[ $word == -open || $word == --open ]] && opens=1
      done
      rm -f "$scratch/gui-args"
      run_in_repo "$command"
      expect_success "$command" || return 0
      if [[ $opens -eq 1 ]]; then
        # The desktop program is started detached: wait for it to have run.
        local waited=0
        while [[ ! -f "$scratch/gui-args" && $waited -lt 600 ]]; do
          sleep 0.1
          waited=$((waited + 1))
        done
        if [[ "$(head -n 1 "$scratch/gui-args" 2>/dev/null)" != --tovc-open ]]; then
          fail "-open did not hand a file to the desktop program: $command"
          show_output
        fi
      fi
      ;;
  esac
}

# prepare_gsi COMMAND: writes the README's manifest into the folder of the
# command's --manifest, with a fixture of the same form for each source file
# it names.
manifest_text=""
prepare_gsi() {
  local command=$1 manifest="" previous="" word
  while IFS= read -r word; do
    [[ $previous == --manifest ]] && manifest=$word
    previous=$word
  done < <(words "$command")
  if [[ -z $manifest_text || -z $manifest ]]; then
    fail "packtool build is shown without a manifest block before it: $command"
    return 1
  fi
  local folder="$repo/$(dirname "$manifest")"
  mkdir -p "$folder"
  printf '%s\n' "$manifest_text" >"$repo/$manifest"
  local name fixtures="$src/tests/data/packs/mini"
  while IFS= read -r name; do
    case $name in
      *.par) cp "$fixtures/tky2jgd.par" "$folder/$name" ;;
      *.asc) cp "$fixtures/geoid.asc" "$folder/$name" ;;
      *.isg) cp "$fixtures/geoid.isg" "$folder/$name" ;;
    esac
  done < <(grep -oE '"[^"/]+\.(par|asc|isg)"' <<<"$manifest_text" | tr -d '"' | sort -u)
}

# The README's fenced blocks, in order: N.tag and N.txt.
count=0
inside=0
while IFS= read -r line || [[ -n $line ]]; do
  if [[ $line == '```'* ]]; then
    if [[ $inside -eq 1 ]]; then
      inside=0
    else
      inside=1
      count=$((count + 1))
      printf '%s' "${line#'```'}" >"$scratch/blocks/$count.tag"
      : >"$scratch/blocks/$count.txt"
    fi
    continue
  fi
  if [[ $inside -eq 1 ]]; then printf '%s\n' "$line" >>"$scratch/blocks/$count.txt"; fi
done <"$readme"
[[ $inside -eq 0 ]] || fail "the README's last fenced block is not closed"

for ((n = 1; n <= count; n++)); do
  tag=$(cat "$scratch/blocks/$n.tag")
  text=$(cat "$scratch/blocks/$n.txt")
  case $tag in
    sh)
      command=""
      while IFS= read -r line; do
        if [[ $line == *'\' ]]; then
          command+="${line%'\'} "
          continue
        fi
        command+=$line
        # Blanks that continuation lines bring are one blank.
        command=$(tr -s ' ' <<<"$command")
        command=${command#"${command%%[! ]*}"}
        [[ -n $command ]] && run_sh_command "$command"
        command=""
      done <<<"$text"
      [[ -z $command ]] || fail "block $n ends with a continued line"
      ;;
    console)
      if [[ $text != '$ ./tovc.sh convert data/sample/tokyo-zone9.csv '* ]]; then
        fail "block $n is a console transcript other than the convert example, which nothing checks"
      fi
      ;;
    json)
      if grep -q '"mcpServers"' <<<"$text"; then
        printf '%s\n' "$text" >"$scratch/mcp.json"
        if ! "$cmake" -DJSON_FILE="$scratch/mcp.json" -DOUT_FILE="$scratch/mcp-entry" -P "$here/JsonMcpEntry.cmake"; then
          fail "block $n: the mcpServers entry cannot be read"
          continue
        fi
        mapfile -t entry <"$scratch/mcp-entry"
        if [[ ${entry[0]} != */build/bin/tovc ]]; then
          fail "block $n: the server's command should be the absolute path of build/bin/tovc: ${entry[0]}"
          continue
        fi
        argv=("$bin/tovc")
        for arg in "${entry[@]:1}"; do
          argv+=("${arg//\/home\/you/$repo/home}")
        done
        check_mcp "$(printf '%q ' "${argv[@]}")" "${argv[@]}"
      elif grep -q '"sections"' <<<"$text"; then
        manifest_text=$text
      else
        fail "block $n is JSON of an unknown kind (neither a pack manifest nor an mcpServers entry)"
      fi
      ;;
    *)
      fail "block $n has the language \"$tag\": mark commands sh, the convert example console, and JSON json"
      ;;
  esac
done

# The program's pointer to the README: the section it names must exist.
printf 'AC1027' >"$repo/drawing.dwg"
run_in_repo "build/bin/tovc check drawing.dwg"
section=$(grep -o 'README の「[^」]*」' "$scratch/out/stdout" | head -n 1 | sed 's/^README の「//; s/」$//')
if [[ -z $section ]]; then
  fail "tovc check of a DWG file names no README section"
  show_output
elif ! grep -qxF "## $section" "$readme"; then
  fail "tovc points to the README section \"$section\", which the README does not have"
fi

if [[ $ran -lt 8 ]]; then
  fail "only $ran commands ran: did the README lose its command blocks?"
fi
for line in "${not_run[@]}"; do echo "not run: $line"; done
echo "ran $ran commands from $count fenced blocks; $failures failures"
[[ $failures -eq 0 ]]
