#!/usr/bin/env bash
# The control library shows a host only the API of its installed headers: every symbol it
# defines for others belongs to usrLogin, MessageBoxInterface or QtMessageBox (their vtables and
# type information included). Weak instantiations of the C++ library's templates (their vtables
# and type information too) are tolerated: namespace std is visible by definition, and a host's
# own copy of one is the same code.
#   exports.sh LIBRARY
set -euo pipefail
lib="$1"
api='(usrLogin|MessageBoxInterface|QtMessageBox)'
allowed="^(${api}::|(vtable|typeinfo|typeinfo name) for ${api}\$|non-virtual thunk to ${api}::|_init\$|_fini\$|_edata\$|_end\$|__bss_start\$)"
strong="$(nm -D --defined-only "$lib" | awk '$2 !~ /^[WVu]$/ {print $3}' | c++filt)"
weak="$(nm -D --defined-only "$lib" | awk '$2 ~ /^[WVu]$/ {print $3}' | c++filt)"
private='usrLogin::Private'
bad="$(
    grep -vE "$allowed" <<<"$strong" || true
    grep -E "$private" <<<"$strong" || true
    grep -vE "$allowed|^((vtable|typeinfo|typeinfo name|guard variable) for )?(std|__gnu_cxx)::" <<<"$weak" || true
)"
if [[ -n "$bad" ]]; then
    echo "$lib exports more than its public API:" >&2
    echo "$bad" >&2
    exit 1
fi
count="$(grep -cE "$allowed" <<<"$strong")"
echo "$lib: $count symbols of the public API exported, nothing else of ours"
