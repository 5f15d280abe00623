# Sourced by the Wine benchmarks: keeps the processors awake while figures are taken.
#
# Every file or registry call under Wine is a round trip to the wineserver. On a virtual
# machine whose idle processors halt, each round trip waits for a processor to be woken
# by the hypervisor, which costs more than the call itself (a silent setup run took
# twice as long, 3000 extracted files 3-6 times as long) and measures the machine, not
# the programs. keep_processors_awake asks the kernel to keep processors out of deep
# idle states with a zero latency request held open on /dev/cpu_dma_latency, as latency
# benchmarks do; where that cannot be written, one busy loop at the lowest priority per
# spare processor keeps them awake (it yields to every other process).
# ZEV_BENCH_KEEP_AWAKE=0 leaves the processors be.
#
# Sets keep_awake (1 or 0) and awake_pids; stop_keeping_awake ends what it started.

awake_pids=()
keep_awake="${ZEV_BENCH_KEEP_AWAKE:-1}"

keep_processors_awake() {
  [[ "$keep_awake" != 0 ]] || return 0
  if [[ -w /dev/cpu_dma_latency ]] && command -v python3 > /dev/null; then
    python3 -c 'import os, struct, time
fd = os.open("/dev/cpu_dma_latency", os.O_WRONLY)
os.write(fd, struct.pack("i", 0))
time.sleep(24 * 3600)' > /dev/null 2>&1 &
    awake_pids+=($!)
    return 0
  fi
  local spare=$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))
  for _ in $(seq "$spare"); do
    nice -n 19 bash -c 'while :; do :; done' &
    awake_pids+=($!)
  done
}

stop_keeping_awake() {
  if ((${#awake_pids[@]})); then kill "${awake_pids[@]}" 2> /dev/null || true; fi
  awake_pids=()
}
