#!/usr/bin/env bash
# Builds the example product, Tidewater Notes, into a setup folder the way it ships:
# setup.exe, setup.res and zev.lib from zevc, the product's files in the layout its
# script names, and the empty file named by the product code that marks the folder as
# the product's setup sources.
#
#   scripts/build-example.sh OUTPUT [REVISION-CODE VERSION]
#
# With a revision code (a GUID in braces) and a version, a later build of the same
# product is made: the same files, another revision code and display version.
# The programs come from build/native/bin/zevc and build/win32/bin (override with
# ZEVC and WIN32_BIN).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source_folder="$root/examples/tidewater"
output=${1:?usage: build-example.sh OUTPUT [REVISION-CODE VERSION]}
revision=${2:-}
version=${3:-}
zevc=${ZEVC:-$root/build/native/bin/zevc}
win32_bin=${WIN32_BIN:-$root/build/win32/bin}
for needed in "$zevc" "$win32_bin/zevstub.exe" "$win32_bin/zev.lib" "$win32_bin/tidewater.exe"; do
  [ -f "$needed" ] || { echo "build-example.sh: $needed is missing; build both presets first (make build)" >&2; exit 1; }
done

rm -rf "$output"
mkdir -p "$output"
script="$source_folder/setup.zev"
if [ -n "$revision" ]; then
  [[ "$revision" =~ ^\{[0-9A-Fa-f-]{36}\}$ ]] || { echo "build-example.sh: $revision is not a GUID in braces" >&2; exit 1; }
  [ -n "$version" ] || { echo "build-example.sh: a later build needs a version too" >&2; exit 1; }
  # The later build's source lives outside the example's folder: its resource paths
  # are made absolute.
  script="$output.zev"
  sed -e "s|^@revision-code .*|@revision-code $revision|" \
      -e "s|^@version .*|@version   \"$version\"|" \
      -e "s|^@support \"|@support \"$source_folder/|" "$source_folder/setup.zev" > "$script"
fi
"$zevc" build "$script" -o "$output" --stub "$win32_bin/zevstub.exe" --archive-library "$win32_bin/zev.lib" >&2
[ "$script" = "$source_folder/setup.zev" ] || rm -f "$script"

cp -R "$source_folder/payload/." "$output/"
cp "$win32_bin/tidewater.exe" "$output/app/tidewater.exe"
product=$(sed -n 's/^@product-code *\({[^}]*}\).*/\1/p' "$source_folder/setup.zev")
: > "$output/$product"
