#!/bin/sh
# Checks a JNI DLL's tables name by name: the module name, exactly the expected exports
# (decorated on x86, plain on x64) and nothing else, exactly the functions a definition lists
# imported from QORV32.dll by their plain names, and otherwise only Windows system DLLs. For
# javaTQ640.dll the imports are the 33 reader functions (QORV32.def); for javaTQ640sim.dll, the
# simulated reader's control surface (simulator/control.def).
# Usage: check-tables.sh OBJDUMP x86|x64 DLL exports-x86.txt QORV32.def|control.def
set -eu
objdump=$1 arch=$2 dll=$3 exports=$4 reader_def=$5
module=$(basename "$dll")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$objdump" -p "$dll" >"$work/tables"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

grep -q "^Name .* $module\$" "$work/tables" || fail "export table does not name $module"

if [ "$arch" = x86 ]; then
  sort "$exports" >"$work/expected-exports"
else
  sed -e 's/^_//' -e 's/@[0-9]*$//' "$exports" | sort >"$work/expected-exports"
fi
sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/tables" |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort >"$work/exports"
diff -u "$work/expected-exports" "$work/exports" >"$work/exports.diff" ||
  { fail "exports differ from the expected list:"; cat "$work/exports.diff"; }

# Import lines: "DLL Name: X" then "<hint-rva> <hint> <name>" rows.
awk '/DLL Name:/ { dll = $3; next }
     dll != "" && NF == 3 && $1 ~ /^[0-9a-f]+$/ { print dll, $3 }
     /^$/ { if (seen) dll = "" } { seen = (dll != "") }' "$work/tables" >"$work/imports"
sed -n 's/^\(qo[a-z_]*\)@[0-9]*$/QORV32.dll \1/p' "$reader_def" | sort >"$work/expected-reader"
grep '^QORV32.dll ' "$work/imports" | sort >"$work/reader-imports"
diff -u "$work/expected-reader" "$work/reader-imports" >"$work/reader.diff" ||
  { fail "imports from QORV32.dll differ:"; cat "$work/reader.diff"; }
for imported in $(cut -d' ' -f1 "$work/imports" | sort -u); do
  case $(echo "$imported" | tr '[:upper:]' '[:lower:]') in
    qorv32.dll|kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|api-ms-win-*) ;;
    *) fail "imports from $imported, which is not a Windows system DLL" ;;
  esac
done

[ "$failed" -eq 0 ] && echo "$dll: $(wc -l <"$work/exports") exports, $(wc -l <"$work/reader-imports") reader imports, tables as expected"
exit "$failed"
