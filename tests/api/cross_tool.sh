#!/usr/bin/env bash
# cross_tool.sh TOOL... -- COMMAND ARGS...
# Runs COMMAND when every TOOL is installed; otherwise says which one is missing, in one line,
# and exits 77, which ctest counts as skipped (tools/deps.sh installs them for ./test).
set -euo pipefail
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "skipped: $1 is not installed (tools/deps.sh installs g++-mingw-w64-x86-64)"
    exit 77
  fi
  shift
done
[ $# -gt 1 ] || { echo "usage: cross_tool.sh TOOL... -- COMMAND ARGS..." >&2; exit 2; }
shift
exec "$@"
