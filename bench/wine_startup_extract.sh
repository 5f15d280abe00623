#!/usr/bin/env bash
# Start-up extraction under Wine, against 7-Zip's own Windows console program.
#
# A resource archive of 3000 text-like files (about 20 MB, packed by 7zz with its
# defaults) is unpacked in one Wine prefix by:
#   - `7zr x`: 7-Zip's console program, built for Win32 from third_party/7zip as the
#     engine's archive code is;
#   - the engine's start-up extraction: startup_extract_probe runs the routine start-up
#     uses, with its arguments, into a folder made as the support folder is made;
# and the folder the engine unpacked is then removed as the end of a setup run removes
# the support folder (timed the same way). Whole silent setup runs with the big and a
# tiny resource archive are timed too, as a cross-check of both steps together.
#
# Each figure is the best of ZEV_BENCH_RUNS runs (default 5), wall and processor time
# taken separately. Processor time is the process's own (user + kernel) plus what the
# wineserver spent meanwhile. Process start and exit are taken out of the comparison:
# each program also unpacks a one-file archive, and only the difference counts.
# Targets: extraction at most 1.15 x `7zr x`, removal at most 0.3 s.
#
# The processors are kept awake while the figures are taken (bench/keep_awake.sh; without
# it 3000 files took 3-6 times as long, for 7-Zip and the engine alike).
# ZEV_BENCH_KEEP_AWAKE=0 measures without it.
#
# Environment: ZEV_NATIVE_BIN (zevc; default build/native-release/bin),
# ZEV_WIN32_BIN (zevstub.exe, zev.lib, startup_extract_probe.exe; default
# build/win32/bin, built when missing), ZEV_7ZR (7zr.exe; default build/7zr-win32/7zr.exe,
# built when missing), ZEV_BENCH_WORK (scratch folder and Wine prefix; default
# build/bench-wine), ZEV_BENCH_RUNS, ZEV_BENCH_VERBOSE (non-empty: print every run),
# ZEV_BENCH_KEEP_AWAKE (default 1).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
native_bin="${ZEV_NATIVE_BIN:-$root/build/native-release/bin}"
win32_bin="${ZEV_WIN32_BIN:-$root/build/win32/bin}"
sevenzip_exe="${ZEV_7ZR:-$root/build/7zr-win32/7zr.exe}"
work="${ZEV_BENCH_WORK:-$root/build/bench-wine}"
runs="${ZEV_BENCH_RUNS:-5}"

for tool in wine wineserver wineboot 7zz python3 i686-w64-mingw32-g++-posix; do
  if ! command -v "$tool" > /dev/null; then
    echo "wine_startup_extract: $tool is not installed, nothing measured"
    exit 0
  fi
done
if [[ ! -x "$native_bin/zevc" ]]; then
  echo "wine_startup_extract: $native_bin/zevc is missing, nothing measured"
  exit 0
fi
if [[ ! -f "$win32_bin/zevstub.exe" || ! -f "$win32_bin/zev.lib" || ! -f "$win32_bin/startup_extract_probe.exe" ]]; then
  (cd "$root" && cmake --preset win32 > /dev/null &&
     cmake --build --preset win32 -j "${JOBS:-2}" --target zevstub zev_archive_dll startup_extract_probe > /dev/null)
fi
if [[ ! -f "$sevenzip_exe" ]]; then
  # 7-Zip's console program for the 7z format alone, 32-bit like the engine (a few
  # minutes once; the objects stay in the output folder).
  out="$(dirname "$sevenzip_exe")"
  mkdir -p "$out"
  echo "wine_startup_extract: building 7zr.exe from third_party/7zip into $out"
  if ! make -C "$root/third_party/7zip/CPP/7zip/Bundles/Alone7z" -f makefile.gcc -j "${JOBS:-2}" IS_MINGW=1 \
       CROSS_COMPILE=i686-w64-mingw32- CC=i686-w64-mingw32-gcc-posix CXX=i686-w64-mingw32-g++-posix \
       RC=i686-w64-mingw32-windres O="$out" > "$out/build.log" 2>&1 || [[ ! -f "$out/7zr.exe" ]]; then
    echo "wine_startup_extract: 7zr.exe could not be built (see $out/build.log), nothing measured"
    exit 1
  fi
  sevenzip_exe="$out/7zr.exe"
fi

export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY
mkdir -p "$work"
rm -rf "$work/source" "$work/tiny-source" "$work/big" "$work/small" "$work/tools"
if [[ ! -d "$WINEPREFIX/drive_c" ]]; then
  wineboot -i > /dev/null 2>&1
fi
wineserver -p 60 || true  # already running is fine
source "$root/bench/keep_awake.sh"
cleanup() {
  stop_keeping_awake
  wineserver -k > /dev/null 2>&1 || true
}
trap cleanup EXIT

# The same kind of content as the native extraction benchmark: 3000 text-like files.
python3 - "$work/source" <<'PYTHON'
import os, random, sys
root = sys.argv[1]
rng = random.Random(11)
words = ["setup", "install", "component", "file", "registry", "value", "folder", "data"]
size = (20 << 20) // 3000
for i in range(3000):
    folder = os.path.join(root, "dir%d" % (i % 40))
    os.makedirs(folder, exist_ok=True)
    parts, length = [], 0
    while length < size:
        word = rng.choice(words) + ("\n" if rng.randrange(7) == 0 else " ")
        if rng.randrange(13) == 0:
            word += str(rng.getrandbits(31))
        parts.append(word)
        length += len(word)
    with open(os.path.join(folder, "file%d.txt" % i), "w") as out:
        out.write("".join(parts))
PYTHON
mkdir -p "$work/tiny-source"
echo "one small file" > "$work/tiny-source/readme.txt"

script='@product-code {2B4D6F81-3C5E-4A7B-9D1F-0E2C4A6B8D13}
@revision-code {7A9C1E3F-5B7D-4F02-8E4A-6C8E0A2C4E57}
@title "Start-up Bench"
Comment "start-up only"'
for name in big small; do
  mkdir -p "$work/$name"
  printf '%s\n' "$script" > "$work/$name/setup.zev"
  "$native_bin/zevc" build "$work/$name/setup.zev" -o "$work/$name/out" --stub "$win32_bin/zevstub.exe" \
    --archive-library "$win32_bin/zev.lib" > /dev/null
done
rm -f "$work/big/out/setup.res" "$work/small/out/setup.res"
(cd "$work/source" && 7zz a -bd -t7z "$work/big/out/setup.res" . > /dev/null)
(cd "$work/tiny-source" && 7zz a -bd -t7z "$work/small/out/setup.res" . > /dev/null)

mkdir -p "$work/tools"
cp "$sevenzip_exe" "$work/tools/7zr.exe"
cp "$win32_bin/startup_extract_probe.exe" "$win32_bin/zev.lib" "$work/tools/"

keep_processors_awake

python3 - "$work" "$runs" "$keep_awake" <<'PYTHON'
import os, resource, shutil, subprocess, sys, time

work, runs, keep_awake = sys.argv[1], int(sys.argv[2]), sys.argv[3] != "0"
prefix = os.environ["WINEPREFIX"]
big_archive = os.path.join(work, "big", "out", "setup.res")
tiny_archive = os.path.join(work, "small", "out", "setup.res")
tools = os.path.join(work, "tools")
ticks = os.sysconf("SC_CLK_TCK")


def windows_path(host):
    return "Z:" + host.replace("/", "\\")


def wineserver_pid():
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                program = f.read().split(b"\0")[0]
            if b"wineserver" not in os.path.basename(program):
                continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("WINEPREFIX=" + prefix).encode() in f.read().split(b"\0"):
                    return pid
        except OSError:
            pass
    return None


server = wineserver_pid()


def server_seconds():
    if server is None:
        return 0.0
    with open("/proc/%s/stat" % server) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks


def run(arguments):
    """Runs a Windows program; returns wall seconds, processor seconds and its output."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    server_before = server_seconds()
    start = time.perf_counter()
    done = subprocess.run(["wine"] + arguments, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    processor = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    processor += server_seconds() - server_before
    if done.returncode != 0:
        sys.exit("wine_startup_extract: %s failed (%d): %s" % (arguments[0], done.returncode,
                                                               done.stdout.decode(errors="replace")))
    return wall, processor, done.stdout.decode(errors="replace")


def step_of(output, server_before):
    """The step the probe timed inside its process: wall and processor seconds, the
    latter with the wineserver's share of the whole probe process added."""
    fields = output.split()
    if len(fields) < 4 or fields[3] != "ok":
        sys.exit("wine_startup_extract: the probe reported: " + output.strip())
    return float(fields[1]), float(fields[2]) + server_seconds() - server_before


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    return path


best = {}


verbose = os.environ.get("ZEV_BENCH_VERBOSE", "") not in ("", "0")


def keep(name, wall, processor):
    if verbose:
        print("    %-12s %6.3f / %6.3f" % (name, wall, processor), flush=True)
    old = best.get(name, (float("inf"), float("inf")))
    best[name] = (min(old[0], wall), min(old[1], processor))


out_7zr = os.path.join(work, "out-7zr")
support = os.path.join(work, "support")
for _ in range(runs):
    for name, archive in (("7zr tiny", tiny_archive), ("7zr", big_archive)):
        wall, processor, _ = run([os.path.join(tools, "7zr.exe"), "x", "-y", "-bd", "-o" + windows_path(fresh(out_7zr)),
                                  windows_path(archive)])
        keep(name, wall, processor)
    shutil.rmtree(out_7zr, ignore_errors=True)
    for name, archive in (("engine tiny", tiny_archive), ("engine", big_archive)):
        fresh(support)
        server_before = server_seconds()
        wall, processor, output = run([os.path.join(tools, "startup_extract_probe.exe"), "extract",
                                       windows_path(archive), windows_path(support)])
        keep(name, wall, processor)
        if name == "engine":
            keep("engine step", *step_of(output, server_before))
    # The folder the engine has just unpacked, removed as a setup run removes it.
    server_before = server_seconds()
    keep("removal", *step_of(run([os.path.join(tools, "startup_extract_probe.exe"), "remove",
                                  windows_path(support)])[2], server_before))
    if os.path.exists(support):
        sys.exit("wine_startup_extract: the support folder was not removed")
    for name in ("small", "big"):
        wall, processor, _ = run([os.path.join(work, name, "out", "setup.exe"), "/s"])
        keep("setup " + name, wall, processor)


def cost(name):
    return tuple(b - t for b, t in zip(best[name], best[name + " tiny"]))


sevenzip, engine = cost("7zr"), cost("engine")
removal, step = best["removal"], best["engine step"]
print("start-up under Wine, resource archive of 3000 files (%d bytes), best of %d runs, wall / processor s%s"
      % (os.path.getsize(big_archive), runs,
         "" if keep_awake else "; idle processors left to sleep (ZEV_BENCH_KEEP_AWAKE=0)"))
print("  7zr x (7-Zip's Win32 console)     %6.3f / %6.3f  (whole run %.3f / %.3f)"
      % (sevenzip + best["7zr"]))
print("  engine start-up extraction        %6.3f / %6.3f  (whole run %.3f / %.3f; timed inside %.3f / %.3f)"
      % (engine + best["engine"] + step))
for label, index in (("wall", 0), ("processor", 1)):
    ratio = engine[index] / sevenzip[index]
    print("  extraction / 7zr x, %-9s    %6.2f  target 1.15  %s" % (label, ratio, "met" if ratio <= 1.15 else "MISSED"))
print("  support folder removal            %6.3f / %6.3f  target 0.300 s wall  %s"
      % (removal + ("met" if removal[0] <= 0.3 else "MISSED",)))
print("  silent setup: 3000-file archive %.3f s, tiny archive %.3f s: the archive adds %.3f s"
      " (extraction and removal)" % (best["setup big"][0], best["setup small"][0],
                                     best["setup big"][0] - best["setup small"][0]))
PYTHON
rm -rf "$work/source" "$work/tiny-source" "$work/big" "$work/small" "$work/tools" "$work/support" "$work/out-7zr"
