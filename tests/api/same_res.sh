#!/usr/bin/env bash
# same_res.sh WINDRES CROSS_CC SHIM RC_FILE EXPECTED_RES OUT_DIR
# Compiles RC_FILE with windres, preprocessed by the cross compiler against its own Windows
# headers (SHIM force-included for what only the handheld's headers have), and fails unless the
# .res it makes is byte for byte EXPECTED_RES, the one our build embeds from our own headers.
set -euo pipefail
windres=$1 cross_cc=$2 shim=$3 rc=$4 expected=$5 out_dir=$6
mkdir -p "$out_dir"
out=$out_dir/$(basename "$rc" .rc).res
rm -f "$out"
# Relative names in the script (the bitmaps, the icon) are found from its own folder.
cd "$(dirname "$rc")"
"$windres" --preprocessor="$cross_cc" --preprocessor-arg=-E --preprocessor-arg=-xc \
  --preprocessor-arg=-DRC_INVOKED --preprocessor-arg=-DUNICODE \
  --preprocessor-arg=-include --preprocessor-arg="$shim" \
  -I . -O res -i "$(basename "$rc")" -o "$out"
if [ ! -f "$expected" ]; then
  echo "error: $expected is missing: build the program first" >&2
  exit 1
fi
if ! cmp "$expected" "$out"; then
  echo "error: $rc makes different resources with the cross compiler's headers than with ours;" \
    "the scripts as windres reads them back (ours, then theirs):" >&2
  diff <("$windres" -J res -O rc -i "$expected") <("$windres" -J res -O rc -i "$out") |
    head -n 60 >&2 || true
  exit 1
fi
echo "$(basename "$rc"): $(stat -c %s "$out") bytes, the same with the cross compiler's headers"
