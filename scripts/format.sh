#!/usr/bin/env bash
# Formats the C and C++ files of the tree with clang-format 14 and .clang-format.
#   format.sh          rewrites every file that differs
#   format.sh --check  changes nothing; lists the files that differ and fails if any does
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: format.sh [--check]" >&2; exit 2 ;;
esac

scripts/deps.sh format
clang_format=clang-format-14

# Tracked files and new ones not ignored, so that a file is checked before its first commit.
mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard \
  '*.c' '*.cpp' '*.h' '*.hpp')

if (( check == 0 )); then
  printf '%s\0' "${files[@]}" | xargs -0 -r -n 32 "$clang_format" -i
  exit 0
fi

differ=()
for file in "${files[@]}"; do
  [[ -f "$file" ]] || continue
  if ! "$clang_format" "$file" | cmp -s - "$file"; then
    differ+=("$file")
  fi
done
if (( ${#differ[@]} > 0 )); then
  printf 'not formatted: %s\n' "${differ[@]}" >&2
  echo "${#differ[@]} of ${#files[@]} files differ from .clang-format; run scripts/format.sh" >&2
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format has them"
