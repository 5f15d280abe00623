#!/usr/bin/env bash
# The native engine under Wine against the bare system calls: a silent setup installs
# 2,000 files of 4 KB through Install Files and a second setup of the same product
# uninstalls them from the native logs; in the same prefix and the same run, copyloop.exe
# copies the same files with CopyFileExW and deletes them with DeleteFileW. Then the same
# for one file of 100 MB. Prints the times and the ratios (engine / bare loop); each
# engine time includes the engine's own start-up.
#
# The copy speed alone: copy_compare.exe copies the first file of the case in one process
# by turns with the engine's own block copy (what Install Files uses) and CopyFileExW,
# without process start, script or registration around it.
#
# Two baselines tell the engine's fixed costs from its file work: a run of the product
# that changes nothing (start and end of the engine), and an install and uninstall of the
# same product with one empty file (also the journal, the native logs, the registration
# and its copy of the setup into the cache, which every install pays once).
#
# A setup run under Wine varies by tens of milliseconds from one run to the next (the bare
# loop, a console program, far less), so every figure is given as the median of the rounds,
# which the ratios are taken from, and as the best round. Wine's desktop process is held
# for the whole benchmark (desktop_keeper.exe): Wine ends it a second after the last
# program that used it, and a setup that finds it gone waits for a new one.
#
# A setup makes about a thousand calls to the Wine server; on a virtual machine whose idle
# processors halt, waking them for each call doubled a setup run's time and left the bare
# loop (a few calls) alone, so the processors are kept awake while the figures are taken
# (bench/keep_awake.sh; ZEV_BENCH_KEEP_AWAKE=0 leaves them be).
#
# Environment: ZEV_NATIVE_BIN (zevc; default build/native-release/bin),
# ZEV_WIN32_BIN (zevstub.exe, zev.lib, copyloop.exe, desktop_keeper.exe, copy_compare.exe; default
# build/win32/bin, built when missing), ZEV_BENCH_WORK (scratch folder and Wine prefix;
# default build/bench-wine), ZEV_BENCH_ROUNDS (rounds per case, default 11; engine and
# bare loop measured in turn in every round), ZEV_BENCH_CASES (default "small large"),
# ZEV_BENCH_KEEP_AWAKE (default 1).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
native_bin="${ZEV_NATIVE_BIN:-$root/build/native-release/bin}"
win32_bin="${ZEV_WIN32_BIN:-$root/build/win32/bin}"
work="${ZEV_BENCH_WORK:-$root/build/bench-wine}"
rounds="${ZEV_BENCH_ROUNDS:-11}"
cases="${ZEV_BENCH_CASES:-small large}"

for tool in wine wineserver wineboot python3; do
  if ! command -v "$tool" > /dev/null; then
    echo "wine_native_install: $tool is not installed, nothing measured"
    exit 0
  fi
done
if [[ ! -x "$native_bin/zevc" ]]; then
  echo "wine_native_install: $native_bin/zevc is missing, nothing measured"
  exit 0
fi
if [[ ! -f "$win32_bin/zevstub.exe" || ! -f "$win32_bin/zev.lib" || ! -f "$win32_bin/copyloop.exe" ||
      ! -f "$win32_bin/desktop_keeper.exe" || ! -f "$win32_bin/copy_compare.exe" ]]; then
  (cd "$root" && cmake --preset win32 > /dev/null &&
     cmake --build --preset win32 -j "${JOBS:-2}" --target zevstub zev_archive_dll copyloop desktop_keeper copy_compare > /dev/null)
fi

export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
mkdir -p "$work"
if [[ ! -d "$WINEPREFIX/drive_c" ]]; then
  wineboot -i > /dev/null 2>&1
fi
wineserver -p 60 || true  # already running is fine
keeper=""
source "$root/bench/keep_awake.sh"
trap 'stop_keeping_awake; [[ -n "$keeper" ]] && kill "$keeper" 2> /dev/null; wineserver -k > /dev/null 2>&1 || true' EXIT
keep_processors_awake
if [[ "$keep_awake" == 0 ]]; then
  echo "wine_native_install: idle processors left to sleep (ZEV_BENCH_KEEP_AWAKE=0)"
fi
wine "$win32_bin/desktop_keeper.exe" 3600 > "$work/desktop_keeper.txt" 2>&1 &
keeper=$!
for ((wait = 0; wait < 300; ++wait)); do
  grep -q ready "$work/desktop_keeper.txt" 2> /dev/null && break
  sleep 0.1
done

drive="$WINEPREFIX/drive_c"
bench="$drive/native-bench"
rm -rf "$bench"
mkdir -p "$bench"

# Builds an install and an uninstall setup of one product over the files of media/.
make_setups() {  # name file-count file-size
  local name=$1 count=$2 size=$3 folder="$bench/$1"
  mkdir -p "$folder/install/files" "$folder/target" "$folder/bare"
  python3 - "$folder/install/files" "$count" "$size" <<'PYTHON'
import os, sys
folder, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
block = bytes((i * 7 + 3) % 256 for i in range(65536))
for i in range(count):
    with open(os.path.join(folder, "f%05d.bin" % i), "wb") as out:
        left = size
        while left > 0:
            out.write(block[:min(left, len(block))])
            left -= len(block)
PYTHON
  {
    echo '@product-code {3F9A0C21-7B4E-4D15-8E62-1A0C5B9D7E43}'
    echo '@revision-code {C7D21E05-4A9B-4F36-B1E8-2D5C0A9F6B17}'
    echo '@files "F1"'
    for file in "$folder/install/files"/*; do echo "@file \"files\\$(basename "$file")\" \"\""; done
    echo 'Set Variable "NATIVE_ENGINE" "TRUE"'
    echo 'Set Variable "DELAYUNTIL_APPLYCHANGES" "TRUE"'
    echo 'Set Variable "NATIVE_HARDLINK" "FALSE"'
    echo "[header \"F1\"] Install Files \"\" \"\" \"C:\\native-bench\\$name\\target\" \"FALSE\" \"FALSE\" \"FALSE\" \"FALSE\" \"\" \"FALSE\" \"FALSE\" \"FALSE\" \"FALSE\""
    echo 'Apply Changes "" "RESULT" "TRUE" "FALSE"'
  } > "$folder/install.zev"
  {
    echo '@product-code {3F9A0C21-7B4E-4D15-8E62-1A0C5B9D7E43}'
    echo '@revision-code {C7D21E05-4A9B-4F36-B1E8-2D5C0A9F6B17}'
    echo 'Set Variable "NATIVE_ENGINE" "TRUE"'
    echo 'Apply Changes "" "RESULT" "FALSE" "TRUE"'
  } > "$folder/uninstall.zev"
  "$native_bin/zevc" build "$folder/install.zev" -o "$folder/install" --stub "$win32_bin/zevstub.exe" \
    --archive-library "$win32_bin/zev.lib" > /dev/null
  mkdir -p "$folder/uninstall"
  "$native_bin/zevc" build "$folder/uninstall.zev" -o "$folder/uninstall" --stub "$win32_bin/zevstub.exe" \
    --archive-library "$win32_bin/zev.lib" > /dev/null
  # The same install with one empty file: what every install pays besides its files.
  mkdir -p "$folder/one/files"
  : > "$folder/one/files/empty.bin"
  sed -e '/^@file /d' -e 's/^@files "F1"$/@files "F1"\n@file "files\\empty.bin" ""/' \
    "$folder/install.zev" > "$folder/one.zev"
  "$native_bin/zevc" build "$folder/one.zev" -o "$folder/one" --stub "$win32_bin/zevstub.exe" \
    --archive-library "$win32_bin/zev.lib" > /dev/null
  # The engine's start and end alone, to tell them from the file work.
  {
    echo '@product-code {3F9A0C21-7B4E-4D15-8E62-1A0C5B9D7E43}'
    echo '@revision-code {C7D21E05-4A9B-4F36-B1E8-2D5C0A9F6B17}'
    echo 'Set Variable "NATIVE_ENGINE" "TRUE"'
  } > "$folder/empty.zev"
  mkdir -p "$folder/empty"
  "$native_bin/zevc" build "$folder/empty.zev" -o "$folder/empty" --stub "$win32_bin/zevstub.exe" \
    --archive-library "$win32_bin/zev.lib" > /dev/null
}

milliseconds() { date +%s%3N; }

timed() {  # program arguments...: prints the wall time of one run in ms
  local start end
  start=$(milliseconds)
  wine "$@" > /dev/null 2>&1 || true
  end=$(milliseconds)
  echo $((end - start))
}

measure() {  # name: rounds on a warm server; the best of each
  local name=$1 folder="$bench/$1" cache="C:\\native-bench\\$1\\cache\\"
  local empties=() ones=() one_offs=() installs=() uninstalls=() bares=() inner=()
  timed "$folder/empty/setup.exe" /s "OVERRIDECACHE=$cache" > /dev/null  # warms the server
  for ((round = 1; round <= rounds; ++round)); do
    empties+=("$(timed "$folder/empty/setup.exe" /s "OVERRIDECACHE=$cache")")
    ones+=("$(timed "$folder/one/setup.exe" /s "OVERRIDECACHE=$cache")")
    one_offs+=("$(timed "$folder/uninstall/setup.exe" /s "OVERRIDECACHE=$cache")")
    rm -rf "$folder/cache"
    installs+=("$(timed "$folder/install/setup.exe" /s "OVERRIDECACHE=$cache")")
    placed=$(find "$folder/target" -type f | wc -l)
    uninstalls+=("$(timed "$folder/uninstall/setup.exe" /s "OVERRIDECACHE=$cache")")
    left=$(find "$folder/target" -type f | wc -l)
    rm -rf "$folder/cache"
    local start end
    start=$(milliseconds)
    wine "$win32_bin/copyloop.exe" "C:\\native-bench\\$name\\install\\files" "C:\\native-bench\\$name\\bare" \
      > "$folder/bare.txt" 2>&1
    end=$(milliseconds)
    bares+=($((end - start)))
    inner+=("$(tr '\n' ' ' < "$folder/bare.txt")")
  done
  python3 - "$name" "$placed" "$left" "${empties[*]}" "${ones[*]}" "${one_offs[*]}" "${installs[*]}" \
    "${uninstalls[*]}" "${bares[*]}" "${inner[@]}" <<'PYTHON'
import statistics, sys
name, placed, left = sys.argv[1:4]
series = [[int(x) for x in text.split()] for text in sys.argv[4:10]]
copies, deletes = [], []
for text in sys.argv[10:]:
    fields = text.split()
    values = dict(zip(fields[0::2], fields[1::2]))
    copies.append(int(values.get("copy", 0)))
    deletes.append(int(values.get("delete", 0)))
series += [copies, deletes]
rounds = len(series[0])

def figures(pick):
    return [pick(values) for values in series]

def report(label, pick):
    empty, one, one_off, install, uninstall, bare, copy, delete = figures(pick)
    print(f"{name}: {label} of {rounds} - engine install {install} ms ({placed} files placed), uninstall "
          f"{uninstall} ms ({left} left); an engine run without changes {empty} ms; install and uninstall of "
          f"one empty file {one} ms and {one_off} ms; bare loop process {bare} ms (copy {copy} ms, delete "
          f"{delete} ms inside)")
    print(f"{name}: {label}: whole runs: (install + uninstall) / bare process = "
          f"{(install + uninstall) / max(bare, 1):.2f}")
    net_install, net_uninstall = max(install - empty, 1), max(uninstall - empty, 1)
    print(f"{name}: {label}: file work alone: (install + uninstall - 2 x run without changes) / (copy + delete) "
          f"= {(net_install + net_uninstall) / max(copy + delete, 1):.2f}; copy speed engine / bare = "
          f"{copy / net_install:.2f}")
    file_install, file_uninstall = max(install - one, 1), max(uninstall - one_off, 1)
    print(f"{name}: {label}: the files' own share: (install + uninstall - the same of one empty file) / "
          f"(copy + delete) = {(file_install + file_uninstall) / max(copy + delete, 1):.2f}; copy speed "
          f"engine / bare = {copy / file_install:.2f}")

report("median", lambda values: round(statistics.median(values)))
report("best", min)
PYTHON
}

for name in $cases; do
  case "$name" in
    small) make_setups small 2000 4096 ;;
    large) make_setups large 1 $((100 << 20)) ;;
    *) echo "wine_native_install: unknown case $name"; exit 2 ;;
  esac
done
compare() {  # name: the copy routines alone, on the case's first file
  local name=$1 media=("$bench/$1/install/files"/*)
  local first=${media[0]##*/}
  wine "$win32_bin/copy_compare.exe" "C:\\native-bench\\$name\\install\\files\\$first" \
    "C:\\native-bench\\$name\\bare\\$first" "$rounds" > "$bench/$name/compare.txt" 2>&1 || true
  python3 - "$name" "$first" "$rounds" "$(tr '\n' ' ' < "$bench/$name/compare.txt")" <<'PYTHON'
import sys
name, first, rounds, text = sys.argv[1:5]
fields = text.split()
values = dict(zip(fields[0::2], fields[1::2]))
engine, bare = float(values.get("engine", 0)), float(values.get("bare", 0))
print(f"{name}: the copy alone, {first} in one process, median of {rounds}: engine's block copy {engine:.1f} ms, "
      f"CopyFileExW {bare:.1f} ms; copy speed engine / bare = {bare / max(engine, 0.001):.2f}")
PYTHON
}

for name in $cases; do
  measure "$name"
  compare "$name"
done
