#!/usr/bin/env bash
# Times "tarnwick -chklock" against fuser on the C library, as whole
# processes, the two taking turns at going first, together with the floor: a
# minimal program that reads every process's mappings once (maps_floor).
# Both tools read every process's mappings; fuser also walks every process's
# descriptors.  It measures twice: on the machine as it is, and with a few
# hundred extra idle processes that it starts first and ends afterwards,
# each by its own id.
#
#   bench/chklock_vs_fuser.sh [build directory] [rounds] [extra processes]
#
# Defaults: build, 61 rounds, 500 extra processes (0: measure once).  The
# timer and the floor are built with the project (build/bench).  Prints, for
# each measurement, the number of processes, the median time of each program
# per run, and the ratios tarnwick / fuser and floor / fuser (lower is
# faster).
set -eu

build=${1:-build}
rounds=${2:-61}
extra=${3:-500}
tarnwick=$build/installer/tarnwick
timer=$build/bench/run_timer
floor=$build/bench/maps_floor
fuser=$(command -v fuser) || { echo "fuser is not installed" >&2; exit 2; }
for program in "$tarnwick" "$timer" "$floor"; do
  [ -x "$program" ] || { echo "no program $program: build the project first" >&2; exit 2; }
done

# The C library this shell has mapped, by its full path.
libc=$(awk '$6 ~ /\/libc[.-][^\/]*so/ { print $6; exit }' /proc/$$/maps)
[ -n "$libc" ] || { echo "cannot find the C library's path" >&2; exit 2; }

idle=()
end_idle() {
  local id
  for id in "${idle[@]}"; do kill "$id" 2>/dev/null || true; done
  for id in "${idle[@]}"; do wait "$id" 2>/dev/null || true; done
  idle=()
}
trap end_idle EXIT

measure() {
  local processes times
  processes=$(ls /proc | grep -c '^[0-9][0-9]*$')
  times=($("$timer" "$rounds" \
    -- "$tarnwick" -chklock "-in=$libc" -out=no \
    -- "$fuser" "$libc" \
    -- "$floor" "$libc"))
  echo "processes: $processes"
  echo "tarnwick:  ${times[0]} us per run (median of $rounds)"
  echo "fuser:     ${times[1]} us"
  echo "floor:     ${times[2]} us"
  awk -v t="${times[0]}" -v f="${times[1]}" -v m="${times[2]}" \
    'BEGIN { printf "ratio:     %.2f (floor %.2f)\n", t / f, m / f }'
}

echo "file:      $libc"
measure
if [ "$extra" -gt 0 ]; then
  i=0
  while [ "$i" -lt "$extra" ]; do
    sleep 100000 &
    idle+=($!)
    i=$((i + 1))
  done
  echo
  measure
  end_idle
fi
