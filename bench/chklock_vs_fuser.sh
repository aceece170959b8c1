#!/usr/bin/env bash
# Times "tarnwick -chklock" against fuser on the C library, pair by pair in
# one run, each as a whole process, the two taking turns at going first.
# Both read every process's mappings; fuser also walks every process's
# descriptors.
#
#   bench/chklock_vs_fuser.sh [tarnwick] [rounds] [extra processes]
#
# With extra processes, that many idle processes are started first and
# ended afterwards, each by its own id, so the machine has a few hundred
# more to search.  Prints the number of processes, the median time of each
# tool per run (a busy moment of the machine moves a median less than a
# total) and the ratio of the medians tarnwick / fuser (lower is faster).
set -eu

tarnwick=${1:-build/installer/tarnwick}
rounds=${2:-30}
extra=${3:-0}
command -v fuser >/dev/null 2>&1 || { echo "fuser is not installed" >&2; exit 2; }
[ -x "$tarnwick" ] || { echo "no program $tarnwick" >&2; exit 2; }

# The C library this shell has mapped, by its full path.
libc=$(awk '$6 ~ /\/libc[.-][^\/]*so/ { print $6; exit }' /proc/$$/maps)
[ -n "$libc" ] || { echo "cannot find the C library's path" >&2; exit 2; }

# Times in microseconds, read by the shell itself: a clock program started
# between the runs would add its own start-up to both.
[ -n "${EPOCHREALTIME:-}" ] || { echo "needs bash 5 (EPOCHREALTIME)" >&2; exit 2; }

idle=()
end_idle() {
  local id
  for id in "${idle[@]}"; do kill "$id" 2>/dev/null || true; done
  for id in "${idle[@]}"; do wait "$id" 2>/dev/null || true; done
  idle=()
}
trap end_idle EXIT
i=0
while [ "$i" -lt "$extra" ]; do
  sleep 100000 &
  idle+=($!)
  i=$((i + 1))
done

times_tarnwick=()
times_fuser=()
time_tarnwick() {
  local start=${EPOCHREALTIME/[.,]/}
  "$tarnwick" -chklock "-in=$libc" -out=no >/dev/null
  local end=${EPOCHREALTIME/[.,]/}
  times_tarnwick+=($((end - start)))
}
time_fuser() {
  local start=${EPOCHREALTIME/[.,]/}
  fuser "$libc" >/dev/null 2>&1 || true
  local end=${EPOCHREALTIME/[.,]/}
  times_fuser+=($((end - start)))
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

i=0
while [ "$i" -lt "$rounds" ]; do
  if [ $((i % 2)) -eq 0 ]; then
    time_tarnwick
    time_fuser
  else
    time_fuser
    time_tarnwick
  fi
  i=$((i + 1))
done

processes=$(ls /proc | grep -c '^[0-9][0-9]*$')
end_idle
median_tarnwick=$(median "${times_tarnwick[@]}")
median_fuser=$(median "${times_fuser[@]}")
echo "file:      $libc"
echo "processes: $processes"
echo "rounds:    $rounds"
echo "tarnwick:  $median_tarnwick us per run (median)"
echo "fuser:     $median_fuser us per run (median)"
awk -v t="$median_tarnwick" -v f="$median_fuser" 'BEGIN { printf "ratio:     %.2f\n", t / f }'
