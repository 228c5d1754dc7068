#!/usr/bin/env bash
# Formats the C++ files with the build root's clang-format: every one in the
# project's folders, or only the files named. With --check it changes nothing:
# it names each file that is not formatted, shows how the first ones would
# change, and exits 1 if there is one.
set -euo pipefail
# The build root's package list (tools/root-packages.txt) pins this version;
# another version formats some lines differently.
clang_format=clang-format-21

check=false
if [ "${1:-}" = --check ]; then
  check=true
  shift
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  # Only the project's own folders: the build trees sit beside them.
  cd "$(dirname "$0")/.."
  mapfile -t files < <(find bench blindscan dts-ac3-plugin navigator quartz2-tools sim \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)
fi

if ! $check; then
  "$clang_format" -i "${files[@]}"
  exit 0
fi

# One run finds the files; the diffs are only made for the first of them.
report=$("$clang_format" --dry-run "${files[@]}" 2>&1) || { echo "$report" >&2; exit 2; }
mapfile -t unformatted < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' <<<"$report" | uniq)
[ ${#unformatted[@]} -eq 0 ] && exit 0
for file in "${unformatted[@]}"; do
  echo "not formatted: $file"
done
for file in "${unformatted[@]:0:3}"; do
  "$clang_format" "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" - | head -n 40 || true
done
echo "${#unformatted[@]} file(s) not formatted; make format formats them all"
exit 1
