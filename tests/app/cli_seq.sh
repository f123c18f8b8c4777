#!/usr/bin/env bash
# zavcli seq: the default text, normalising a file, and a damaged file.
set -u
cli=$1
. "$(dirname "$0")/lib.sh"

"$cli" seq --default > "$tmp/default.txt" || fail "seq --default exited $?"
[ "$(wc -c < "$tmp/default.txt")" -eq 735 ] || fail "default text is not 735 characters"
head -c 5 "$tmp/default.txt" | od -c | grep -q '\[   v   ]  \\r  \\n' || fail "default text does not start with [v] CR LF"

# a file with comments, lower-case hex and LF line ends normalises to the same text
{ echo "; my beat"; tr -d '\r' < "$tmp/default.txt" | tr 'A-F' 'a-f'; } > "$tmp/loose.txt"
"$cli" seq "$tmp/loose.txt" > "$tmp/out.txt" || fail "seq FILE exited $?"
cmp -s "$tmp/out.txt" "$tmp/default.txt" || fail "normalised text differs"
"$cli" seq - < "$tmp/loose.txt" | cmp -s - "$tmp/default.txt" || fail "seq - differs"

printf '[v]\r\n07\r\n' > "$tmp/bad.txt"
"$cli" seq "$tmp/bad.txt" > "$tmp/o" 2> "$tmp/e"
[ $? -eq 1 ] || fail "damaged file did not exit 1"
grep -qx "this sequence is damaged." "$tmp/e" || fail "damaged message missing"
[ ! -s "$tmp/o" ] || fail "damaged file printed text"
"$cli" seq "$tmp/missing.txt" 2>/dev/null && fail "missing file succeeded"
"$cli" seq --help | grep -q usage || fail "no usage"
echo "cli seq: ok"
