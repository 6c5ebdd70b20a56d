#!/usr/bin/env bash
# Fails when a file of one layer of the daemon includes a header from a
# folder outside the given ones: its own layer and the layers below it.
#
#   check_includes.sh LAYER_DIR FOLDER...
set -euo pipefail

dir=$1
shift
[ -d "$dir" ] || { echo "no such layer folder: $dir" >&2; exit 2; }
allowed=" $* "

status=0
checked=0
while IFS= read -r -d '' file; do
    checked=$((checked + 1))
    while IFS=: read -r line path; do
        # Quoted includes name their folder under src/ first.
        folder=${path%%/*}
        [ "$folder" != "$path" ] || folder="(none)"
        case "$allowed" in
            *" $folder "*) ;;
            *) echo "$file:$line: \"$path\" is not in a layer below this one (allowed: $*)"
               status=1 ;;
        esac
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" \
               | sed -E 's@^([0-9]+):[^"]*"([^"]*)".*@\1:\2@' || true)
done < <(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

[ "$checked" -gt 0 ] || { echo "no sources under $dir" >&2; exit 2; }
exit $status
