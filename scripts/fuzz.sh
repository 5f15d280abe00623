#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   FUZZ_SECONDS  time per target (default 60)
#   FUZZ_TARGETS  targets to run, separated by blanks (default: all of them)
#   FUZZ_JOBS     build jobs (default 2)
# Each target starts from its committed corpus, tests/fuzz/corpus/<target>/, and grows a
# working corpus in build/fuzz/corpus/<target>/. An input that crashes, leaks, hangs or
# breaks a property is a finding: it is copied into the committed corpus, so that the
# unit tests replay it from then on, and the run ends with exit code 1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-2}
all_targets="script_loader substitution expressions comma_text xml command_line entry_paths zevc_source form_description"
targets=${FUZZ_TARGETS:-$all_targets}

bash "$root/scripts/setup.sh" --fuzz
cd "$root"
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

found=0
for target in $targets; do
  program="$root/build/fuzz/bin/fuzz_$target"
  [ -x "$program" ] || { echo "no fuzz target named $target" >&2; exit 2; }
  seeds="$root/tests/fuzz/corpus/$target"
  work="$root/build/fuzz/corpus/$target"
  findings="$root/build/fuzz/findings/$target"
  log="$root/build/fuzz/$target.log"
  mkdir -p "$seeds" "$work" "$findings"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192
           -artifact_prefix="$findings/" -print_final_stats=1)
  [ -f "$root/tests/fuzz/dictionaries/$target.dict" ] && options+=(-dict="$root/tests/fuzz/dictionaries/$target.dict")
  printf '==> %s for %s s\n' "$target" "$seconds"
  status=0
  "$program" "${options[@]}" "$work" "$seeds" >"$log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$log" | sed 's/^/    /' || true
  for finding in "$findings"/*; do
    [ -f "$finding" ] || continue
    kept="$seeds/finding-$(sha1sum "$finding" | cut -c1-16)"
    cp "$finding" "$kept"
    rm -f "$finding"
    echo "    finding kept as $kept (see $log)"
    found=1
  done
  if [ "$status" -ne 0 ] && [ "$found" -eq 0 ]; then
    echo "    fuzzer ended with status $status without a finding (see $log)" >&2
    found=1
  fi
done
exit $found
