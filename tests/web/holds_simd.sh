#!/bin/sh
# Whether the WebAssembly module inlined in a module's JavaScript (a data:
# address in base64) holds SIMD instructions, as binaryen's validator finds
# with the features of the engines before SIMD128.
#   holds_simd.sh yes|no MODULE.js WASM_OPT NODE...
expected=$1 module=$2 wasm_opt=$3
shift 3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
"$@" -e '
  const [source, out] = process.argv.slice(1);
  const text = require("fs").readFileSync(source, "utf8");
  const found = /data:application\/octet-stream;base64,([A-Za-z0-9+\/=]+)/.exec(text);
  if (!found) { console.error("FAIL: no inlined module in " + source); process.exit(1); }
  require("fs").writeFileSync(out, Buffer.from(found[1], "base64"));' "$module" "$work/module.wasm" || exit 1
"$wasm_opt" --mvp-features --enable-sign-ext --enable-mutable-globals --enable-nontrapping-float-to-int \
  --enable-bulk-memory "$work/module.wasm" -o /dev/null >"$work/validator.txt" 2>&1
refused=$?
if [ "$expected" = no ]; then
  [ $refused -eq 0 ] || { echo "FAIL: the module does not validate without SIMD:"; head -5 "$work/validator.txt"; exit 1; }
else
  grep -q "SIMD operation" "$work/validator.txt" || { echo "FAIL: no SIMD operation found:"; head -5 "$work/validator.txt"; exit 1; }
fi
echo "holds SIMD instructions: $expected"
