#!/usr/bin/env bash
# scripts/skipped-tests on the JUnit report of a real CTest run: a small
# project whose tests pass, fail, skip with and without a reason, and one
# that is disabled. Only the ones that did not run are listed, each with the
# reason it gave (text with XML's special characters and Japanese intact).
#
#   skipped_tests_test.sh SOURCE_DIR CMAKE CTEST
set -euo pipefail
src=$1
cmake=$2
ctest=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tovc-skipped-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/project"
cat >"$scratch/project/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo 'skipped: only words'; exit 0")
add_test(NAME fails COMMAND sh -c "echo 'skipped: not really'; exit 1")
add_test(NAME says_why COMMAND sh -c "echo first; echo 'skipped: 部品がありません（a & b < c > \"d\"）'; echo 'skipped: later'; exit 77")
add_test(NAME silent COMMAND sh -c "exit 77")
add_test(NAME switched_off COMMAND sh -c "exit 0")
set_tests_properties(says_why silent fails passes PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(switched_off PROPERTIES DISABLED TRUE)
END
"$cmake" -S "$scratch/project" -B "$scratch/build" >/dev/null
"$ctest" --test-dir "$scratch/build" --output-junit "$scratch/junit.xml" >/dev/null 2>&1 || true

actual=$("$src/scripts/skipped-tests" "$scratch/junit.xml")
expected='says_why: 部品がありません（a & b < c > "d"）
silent: SKIP_RETURN_CODE=77
switched_off: disabled'
if [[ "$(sort <<<"$actual")" != "$(sort <<<"$expected")" ]]; then
  printf 'FAIL: listed\n%s\nexpected\n%s\n--- report:\n' "$actual" "$expected" >&2
  cat "$scratch/junit.xml" >&2
  exit 1
fi

# No report (the test stage never ran): nothing, and success.
if [[ -n "$("$src/scripts/skipped-tests" "$scratch/none.xml")" ]]; then
  echo "FAIL: a missing report lists something" >&2
  exit 1
fi
echo "all checks passed"
