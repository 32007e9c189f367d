#!/bin/sh
# Stands in for the desktop program in the tests of "-open": records how it
# was started beside itself, then ends. The record appears whole (renamed into
# place) because the program starts detached and the test polls for it.
dir=$(dirname "$0")
tmp="$dir/fakegui.record.$$"
in=$(readlink /proc/$$/fd/0)
out=$(readlink /proc/$$/fd/1)
err=$(readlink /proc/$$/fd/2)
{
  echo "argc=$#"
  for a in "$@"; do
    echo "arg=$a"
  done
  echo "launchdir=${TOVC_LAUNCH_DIR-<unset>}"
  echo "stdin=$in"
  echo "stdout=$out"
  echo "stderr=$err"
  if [ "$1" = "--tovc-open" ] && [ -f "$2" ]; then
    echo "mode=$(stat -c %a "$2")"
    cp "$2" "$dir/fakegui.handed"
  fi
} >"$tmp" 2>&1
mv "$tmp" "$dir/fakegui.record"
