#!/usr/bin/env bash
# The example product, Tidewater Notes, from a user's side: built, installed silently
# under Wine, looked at (files, Add/Remove Programs entry, shortcut, registry, PATH,
# settings file), removed with the uninstall command it registered, and the machine
# compared with its state before the install. Ends with 0 only when the install and the
# removal succeeded and nothing of the product is left. Run through `make demo` (which
# sets the machine up and builds first); a second run starts over the same way.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/build/demo"
prefix="$work/prefix"
setup="$work/setup"
win32_bin=${WIN32_BIN:-$root/build/win32/bin}
export WIN32_BIN="$win32_bin"
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LC_ALL=C.UTF-8

title="Tidewater Notes"
product=$(sed -n 's/^@product-code *\({[^}]*}\).*/\1/p' "$root/examples/tidewater/setup.zev")
revision=$(sed -n 's/^@revision-code *\({[^}]*}\).*/\1/p' "$root/examples/tidewater/setup.zev")
uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$title"
settings_key="Software\\Quorvane Samples\\Tidewater Notes"
environment_key="HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment"

say() { printf '\n==> %s\n' "$*"; }
indent() { sed 's/^/    /'; }
# A Wine console tool's output without carriage returns.
wine_text() { wine "$@" 2>/dev/null | tr -d '\r'; }
host_path() { winepath -u "$1" 2>/dev/null; }

# Runs a Windows program and prints its full exit code (the host sees it modulo 256).
run_windows() {
  local code_file="$work/exit-code.txt"
  rm -f "$code_file"
  set +e
  ZEV_EXIT_CODE_FILE="$(winepath -w "$code_file" 2>/dev/null)" wine "$win32_bin/exitreporter.exe" "$@" >/dev/null 2>&1
  set -e
  if [ -s "$code_file" ]; then tr -d '\r\n' < "$code_file"; else echo "unknown"; fi
}

# One registry key in one view (32 or 64) as the registry tool exports it, or nothing.
export_key() {
  local file="$work/export.reg"
  rm -f "$file"
  if wine reg export "$1" "$(winepath -w "$file" 2>/dev/null)" /y "/reg:$2" >/dev/null 2>&1 && [ -f "$file" ]; then
    iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r' | sed "s/^\[/[$2] [/"
  fi
}

# Everything of drive_c (but the windows and temporary folders and this demo's setup
# folder) with a checksum per file, and every place of the registry the product or its
# registration writes to, in both views.
snapshot() {
  (
    cd "$prefix/drive_c"
    find . \( -path ./windows -o -iname temp \) -prune -o -type d -print | sed 's/^/folder /'
    find . \( -path ./windows -o -iname temp \) -prune -o -type f -print0 | sort -z | xargs -0 -r md5sum
  ) | sort
  local view key
  for view in 32 64; do
    for key in "HKLM\\$settings_key" "HKCU\\$settings_key" "HKCR\\.tnote" "HKCR\\TidewaterNotes.Note" \
               "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" \
               "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" \
               "HKLM\\Software\\Delvenor" "HKCU\\Software\\Delvenor" "$environment_key" "HKCU\\Environment"; do
      export_key "$key" "$view"
    done
  done
}

# Where the product registered itself: "<view> <key>" of the first uninstall key found.
registration() {
  local view key
  for key in "$uninstall_key" "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$title"; do
    for view in 32 64; do
      if wine reg query "$key" "/reg:$view" >/dev/null 2>&1; then echo "$view $key"; return; fi
    done
  done
}

# Prints the data of one registry value (REG_SZ and the like; "" is the default value)
# or nothing.
query_value() {
  if [ -z "$2" ]; then
    wine_text reg query "$1" /ve "/reg:$3" | sed -n 's/^ *([^)]*) *REG_[A-Z_]* *//p' | head -n 1
  else
    wine_text reg query "$1" /v "$2" "/reg:$3" | sed -n "s/^ *$2 *REG_[A-Z_]* *//p" | head -n 1
  fi
}

say "Building $title with zevc"
bash "$root/scripts/build-example.sh" "$setup"
( cd "$setup" && find . -type f | sort | indent )

fresh_prefix() {
  rm -rf "$prefix"
  mkdir -p "$prefix"
  wineboot -i >/dev/null 2>&1
}
if [ ! -f "$prefix/system.reg" ]; then
  say "Creating a 64-bit Wine prefix (once; it is kept in $prefix)"
  fresh_prefix
fi
wineserver -p 60 >/dev/null 2>&1 || true
if [ -n "$(registration)" ] || wine reg query "HKLM\\$settings_key" /reg:32 >/dev/null 2>&1 ||
   [ -d "$prefix/drive_c/Program Files (x86)/$title" ] ||
   [ -n "$(find "$prefix/drive_c" -maxdepth 5 -path "$prefix/drive_c/windows" -prune -o -name "$revision" -print)" ]; then
  say "An earlier demo left traces of $title: starting over with a fresh Wine prefix"
  wineserver -k >/dev/null 2>&1 || true
  fresh_prefix
  wineserver -p 60 >/dev/null 2>&1 || true
fi

snapshot > "$work/before.txt"

log="$work/install.log"
rm -f "$log"
say "Installing silently: setup.exe /s EDITION=Studio /l=install.log"
code=$(run_windows "$setup/setup.exe" /s EDITION=Studio "/l=$(winepath -w "$log" 2>/dev/null)")
echo "setup.exe exited with code $code"
if [ "$code" != 0 ]; then
  echo "The installation failed; its setup log:"
  [ -f "$log" ] && iconv -f UTF-16LE -t UTF-8 "$log" | tr -d '\r' | tail -n 40 | indent
  exit 1
fi

target=$(query_value "HKLM\\$settings_key" InstallDir 32)
[ -n "$target" ] || target="C:\\Program Files (x86)\\$title"
target_host=$(host_path "$target")
say "The files in $target"
( cd "$target_host" && find . -type f -printf '%10s  %P\n' | sort -k2 | indent )
version=$(strings -el "$target_host/tidewater.exe" | grep -A1 -x FileVersion | tail -n 1 || true)
echo "    tidewater.exe carries the version resource $version"

say "Add/Remove Programs entry"
found=$(registration)
if [ -n "$found" ]; then
  view=${found%% *}
  key=${found#* }
  echo "$key (${view}-bit view):"
  wine_text reg query "$key" "/reg:$view" | sed -n 's/^ \{4\}//p' | indent
  uninstall_string=$(query_value "$key" UninstallString "$view")
else
  echo "    none: this build of the engine does not register products yet."
  uninstall_string=""
fi

say "The Start-menu shortcut"
shortcut=$(find "$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
                "$prefix/drive_c/users" -name "$title.lnk" 2>/dev/null | head -n 1)
if [ -n "$shortcut" ]; then
  echo "    $(winepath -w "$shortcut" 2>/dev/null)"
  wine_text "$win32_bin/linkprobe.exe" "$(winepath -w "$shortcut" 2>/dev/null)" | indent | indent
else
  echo "    missing"
fi

say "Registry values"
for view in 32 64; do
  echo "HKLM\\$settings_key (${view}-bit view):"
  wine_text reg query "HKLM\\$settings_key" "/reg:$view" | sed -n 's/^ \{4\}//p' | indent
done
echo "HKCU\\$settings_key:"
wine_text reg query "HKCU\\$settings_key" | sed -n 's/^ \{4\}//p' | indent
echo "File type: .tnote is $(query_value 'HKCR\.tnote' '' 64)," \
     "opened with: $(query_value 'HKCR\TidewaterNotes.Note\Shell\open\Command' '' 64)"

say "PATH of the machine"
query_value "$environment_key" PATH 64 | tr ';' '\n' | indent

say "Settings file $target\\tidewater.ini"
tr -d '\r' < "$target_host/tidewater.ini" | indent

say "Removing $title"
if [ -n "$uninstall_string" ]; then
  # The registered command: the cached engine in double quotes, then its arguments.
  program=${uninstall_string#\"}
  program=${program%%\"*}
  arguments=${uninstall_string:$((${#program} + 2))}
  echo "Running the registered UninstallString silently: $uninstall_string /s"
  # shellcheck disable=SC2086
  code=$(run_windows "$program" $arguments /s)
elif [ -f "$(host_path "C:\\ProgramData\\$revision\\setup.exe")" ]; then
  echo "No UninstallString registered: running the cached engine C:\\ProgramData\\$revision\\setup.exe /s MODE=REMOVE"
  code=$(run_windows "C:\\ProgramData\\$revision\\setup.exe" /s MODE=REMOVE)
else
  echo "No UninstallString registered and no cached engine: running the original setup.exe /s MODE=REMOVE"
  code=$(run_windows "$setup/setup.exe" /s MODE=REMOVE)
fi
echo "setup.exe exited with code $code"

# A cache folder that held the running engine is removed at the next restart.
if wine reg query "HKLM\\System\\CurrentControlSet\\Control\\Session Manager" /v PendingFileRenameOperations \
     >/dev/null 2>&1; then
  echo "Files are scheduled for removal at the next restart: restarting Wine"
  wineboot -r >/dev/null 2>&1 || true
fi

say "What is left of $title (drive_c and registry compared with before the install)"
snapshot > "$work/after.txt"
leftovers=$(diff "$work/before.txt" "$work/after.txt" | grep '^[<>]' || true)
if [ -z "$found" ]; then
  # An engine that does not register the product does not remove its engine cache
  # either: its logs stay there. Anything else left counts.
  cache_left=$(grep -F "$revision" <<< "$leftovers" || true)
  leftovers=$(grep -vF "$revision" <<< "$leftovers" || true)
  if [ -n "$cache_left" ]; then
    echo "The engine cache stays (this build of the engine does not remove it yet):"
    echo "$cache_left" | indent
  fi
fi
if [ -z "$leftovers" ]; then
  echo "    nothing of the product"
else
  echo "Left over (>) or changed (<):"
  echo "$leftovers" | indent
fi
wineserver -k >/dev/null 2>&1 || true
if [ "$code" != 0 ] || [ -n "$leftovers" ]; then
  echo
  echo "The removal failed or left something behind."
  exit 1
fi
if [ -n "$found" ]; then
  say "Done: installed, registered, shown and removed without a trace."
else
  say "Done: installed, shown and removed; nothing of the product is left but the engine cache."
fi
