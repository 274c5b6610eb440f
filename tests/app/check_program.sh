#!/usr/bin/env bash
# What a delivered program is made of: a windowed (GUI subsystem) executable
# that needs no DLL beside it, holds one threshold variant only, and whose
# resources are dialog 101 and menu 200 and nothing else.
#   check_program.sh <program.exe> <the variant it must hold: Time|Classic>
set -u
exe=$1 variant=$2
other=$([ "$variant" = Time ] && echo Classic || echo Time)
fail() { echo "FAIL: $*" >&2; failed=1; }
failed=0

headers=$(x86_64-w64-mingw32-objdump -p "$exe") || { echo "cannot read $exe" >&2; exit 1; }
grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || fail "not a windowed program"
dlls=$(grep 'DLL Name:' <<<"$headers" | awk '{print toupper($3)}' | sort | tr '\n' ' ')
for dll in $dlls; do
  case $dll in KERNEL32.DLL|USER32.DLL|GDI32.DLL|COMCTL32.DLL|MSVCRT.DLL) ;; *) fail "needs $dll" ;; esac
done

symbols=$(x86_64-w64-mingw32-nm -C "$exe")
grep -q "${variant}Threshold" <<<"$symbols" || fail "no ${variant}Threshold in it"
grep -q "${other}Threshold" <<<"$symbols" && fail "it also holds ${other}Threshold"

resources=$(x86_64-w64-mingw32-windres -i "$exe" -O rc 2>/dev/null | grep -E '^[0-9A-Za-z_]+ +[A-Z]+' | awk '{print $1, $2}' | sort | tr '\n' ' ')
[ "$resources" = "101 DIALOG 200 MENU " ] || fail "resources are '$resources', expected dialog 101 and menu 200 only"

[ $failed -eq 0 ] && echo "ok: $exe is windowed, self-contained, holds ${variant}Threshold only, dialog 101 and menu 200 only ($dlls)"
exit $failed
