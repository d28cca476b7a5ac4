#!/usr/bin/env bash
# The speed of orvantis-md on 1, 2, 4 and all CPUs (taskset), measured side by side in one run
# with orvantis-md-reference and, when lmp (LAMMPS) is installed, with LAMMPS doing the same work
# (bench/lammps/lammps-same-work.in: the same lattice, every pair, reflecting walls, the energy
# every step, 201 steps). For each CPU count it prints the median milliseconds per step of both
# programs and the two ratios, and checks that the outputs of orvantis-md equal those of
# orvantis-md-reference byte for byte. Runs of the two programs alternate, so that a change in
# the machine's load hits both alike; the load average is printed before and after.
#
#   bench/speed_table.sh [-b build-dir] [-t kelvin] [-d mol/m3] [-n repeats]
#                        [-r reference-repeats] [-p "1 2 4 all"] [-B walls|periodic]
#
#   -r 0     leaves out the reference program (a dense reference run takes about a minute)
#   -B periodic  times orvantis-md --boundary periodic (and the reference program with it)
#            against bench/lammps/lammps-periodic.in: the periodic box of the same edge, the
#            potential cut at half the edge with the tail corrections, the energy and pressure
#            every step, started at the run's temperature. LAMMPS MPI ranks busy-wait: run this
#            on an otherwise idle machine.
# Argon only: the LAMMPS input is in argon's natural units. The time per step of orvantis-md is
# its whole run (set-up and files included) over 201 steps; LAMMPS's is its "Loop time".
set -euo pipefail

build=build temperature=87 density=35000 repeats=5 referenceRepeats=1 counts="1 2 4 all"
boundary=walls
while getopts b:t:d:n:r:p:B:h option; do
  case $option in
    b) build=$OPTARG ;;
    t) temperature=$OPTARG ;;
    d) density=$OPTARG ;;
    n) repeats=$OPTARG ;;
    r) referenceRepeats=$OPTARG ;;
    p) counts=$OPTARG ;;
    B) boundary=$OPTARG ;;
    *) sed -n '2,20s/^# \{0,1\}//p' "$0"; exit 2 ;;
  esac
done
case $boundary in
  walls) programOptions=() lammpsInput=lammps-same-work.in ;;
  periodic) programOptions=(--boundary periodic) lammpsInput=lammps-periodic.in ;;
  *) echo "speed_table.sh: the boundary is walls or periodic, not '$boundary'" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
fast=$(realpath "$build/orvantis-md")
reference=$(realpath "$build/orvantis-md-reference")
answers=$(printf 'bench\nAr\n%s\n%s\n' "$temperature" "$density")
steps=201
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=bench/timing.sh
. "$here/timing.sh"

# The CPUs this script may run on, one a line, from the kernel's list such as 0-3,8,10-11.
usableCpus() {
  sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' '\n' |
    awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }'
}
mapfile -t cpus < <(usableCpus)
firstCpus() { printf '%s\n' "${cpus[@]:0:$1}" | paste -sd, -; }

# The box edge of 2160 argon atoms at the density, in natural units, and a cut-off beyond the
# box diagonal, so that LAMMPS too takes every pair.
boxEdge=$(awk -v rho="$density" 'BEGIN { printf "%.6f", (2160 / (rho * 6.022140857e23) / 3.7949992920124995e-29) ^ (1 / 3) }')
cutoff=$(awk -v L="$boxEdge" 'BEGIN { printf "%d", L * sqrt(3) + 2 }')
# What the LAMMPS input is given: the box edge, and the cut-off beyond the diagonal in the walled
# box; in the periodic box the starting temperature kT/epsilon, from argon's facts (its cut-off
# is half the edge).
lammpsVariables=(-var L "$boxEdge" -var CUT "$cutoff")
if [ "$boundary" = periodic ]; then
  [[ $("$fast" --help) == *--boundary* ]] ||
    { echo "speed_table.sh: $fast has no --boundary option" >&2; exit 2; }
  kT=$("$fast" --facts |
         awk -F'\t' -v T="$temperature" '$1 == "gas" && $2 == "Ar" { printf "%.6f", T / $5 }')
  lammpsVariables=(-var L "$boxEdge" -var T "$kT")
fi

lammps=no
command -v lmp >/dev/null && lammps=yes
rootFlag=()
[ "$(id -u)" = 0 ] && rootFlag=(--allow-run-as-root)

# lammpsSeconds K CPULIST: LAMMPS's loop time in seconds on K ranks bound to the CPUs.
lammpsSeconds() {
  local k=$1 list=$2 out=$work/lammps.txt
  local args=(-sf opt -in "$here/lammps/$lammpsInput" "${lammpsVariables[@]}" -log none)
  if [ "$k" = 1 ]; then
    taskset -c "$list" lmp "${args[@]}" -var INC "$here/lammps/empty.in" >"$out" 2>&1
  else
    taskset -c "$list" mpirun -np "$k" --oversubscribe --bind-to none ${rootFlag[@]+"${rootFlag[@]}"} \
      lmp "${args[@]}" -var INC "$here/lammps/balance-rcb.in" >"$out" 2>&1
  fi
  awk '/^Loop time of/ { t = $4 } END { if (t == "") exit 1; print t }' "$out"
}

msPerStep() { awk -v s="$1" -v n="$steps" 'BEGIN { printf "%.2f", 1000 * s / n }'; }

echo "argon, $temperature K, $density mol/m3 (box edge $boxEdge), $boundary;" \
  "$(nproc) CPUs usable; LAMMPS: $lammps"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

referenceMs=
if [ "$referenceRepeats" -gt 0 ]; then
  times=()
  for ((k = 1; k <= referenceRepeats; k++)); do times+=("$(timedRun "$work/reference" "$reference")"); done
  referenceMs=$(msPerStep "$(printf '%s\n' "${times[@]}" | median)")
  echo "orvantis-md-reference: $referenceMs ms per step (median of $referenceRepeats)"
fi

printf '\n| CPUs | orvantis-md (ms/step) | LAMMPS (ms/step) | LAMMPS time / orvantis-md time | reference / orvantis-md | same bytes |\n'
printf '|---|---|---|---|---|---|\n'
status=0
for count in $counts; do
  [ "$count" = all ] && count=${#cpus[@]}
  if [ "$count" -gt "${#cpus[@]}" ]; then
    echo "| $count | not measured: only ${#cpus[@]} CPUs usable | | | | |"
    continue
  fi
  list=$(firstCpus "$count")
  fastTimes=() lammpsTimes=()
  for ((k = 1; k <= repeats; k++)); do
    fastTimes+=("$(timedRun "$work/fast" "$fast" taskset -c "$list")")
    [ "$lammps" = yes ] && lammpsTimes+=("$(lammpsSeconds "$count" "$list")")
  done
  fastMs=$(msPerStep "$(printf '%s\n' "${fastTimes[@]}" | median)")
  lammpsMs=- lammpsRatio=- referenceRatio=- same=-
  if [ "$lammps" = yes ]; then
    lammpsMs=$(msPerStep "$(printf '%s\n' "${lammpsTimes[@]}" | median)")
    lammpsRatio=$(awk -v l="$lammpsMs" -v f="$fastMs" 'BEGIN { printf "%.2f", l / f }')
  fi
  if [ -n "$referenceMs" ]; then
    referenceRatio=$(awk -v r="$referenceMs" -v f="$fastMs" 'BEGIN { printf "%.0fx", r / f }')
    same=yes
    sameOutputs "$work/fast" "$work/reference" bench || { same=NO; status=1; }
  fi
  echo "| $count | $fastMs | $lammpsMs | $lammpsRatio | $referenceRatio | $same |"
done
echo
echo "medians of $repeats runs each; load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
