#!/usr/bin/env bash
# Times whole runs of orvantis-md and orvantis-md-reference with the same answers, each in a
# temporary directory, checks that the console output and the three files are byte for byte the
# same, and prints the median times and their ratio.
#
#   bench/compare_runs.sh [-b build-dir] [-g gas] [-t kelvin] [-d mol/m3] [-n fast-repeats]
#                         [-r reference-repeats] [-c cpu-list] [-p program]
#
#   -c 0,1   runs both programs under taskset -c 0,1, as on a two-core machine
#   -r 0     times the fast program alone (no comparison, no ratio)
#   -p PATH  compares with PATH instead of the reference program, for example the orvantis-md
#            of an older build, to see what a change costs
# A helium reference run takes hours: with -g He and without -p, -r must be 0.
set -euo pipefail

build=build gas=Ar temperature=300 density=40 fastRepeats=3 referenceRepeats=1 cpus= other=
while getopts b:g:t:d:n:r:c:p:h option; do
  case $option in
    b) build=$OPTARG ;;
    g) gas=$OPTARG ;;
    t) temperature=$OPTARG ;;
    d) density=$OPTARG ;;
    n) fastRepeats=$OPTARG ;;
    r) referenceRepeats=$OPTARG ;;
    c) cpus=$OPTARG ;;
    p) other=$OPTARG ;;
    *) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 2 ;;
  esac
done
if [ "$gas" = He ] && [ "$referenceRepeats" -gt 0 ] && [ -z "$other" ]; then
  echo "compare_runs.sh: the helium reference run takes hours; use -r 0" >&2
  exit 2
fi
fast=$(realpath "$build/orvantis-md")
reference=$(realpath "${other:-$build/orvantis-md-reference}")
label=$(printf '%-21s' "${other:-orvantis-md-reference}")
answers=$(printf 'bench\n%s\n%s\n%s\n' "$gas" "$temperature" "$density")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/timing.sh
. "$(dirname "$0")/timing.sh"
run() { timedRun "$work/$1" "${@:2}"; }

launcher=()
[ -n "$cpus" ] && launcher=(taskset -c "$cpus")
echo "answers: $gas, $temperature K, $density mol/m3; programs on CPUs: ${cpus:-all} ($(nproc --all) here)"

fastTimes=()
for ((k = 1; k <= fastRepeats; k++)); do
  fastTimes+=("$(run fast "$fast" ${launcher[@]+"${launcher[@]}"})")
  echo "orvantis-md           run $k: ${fastTimes[-1]} s"
done
fastMedian=$(printf '%s\n' "${fastTimes[@]}" | median)
echo "orvantis-md           median of $fastRepeats: $fastMedian s"
[ "$referenceRepeats" -gt 0 ] || exit 0

referenceTimes=()
for ((k = 1; k <= referenceRepeats; k++)); do
  referenceTimes+=("$(run reference "$reference" ${launcher[@]+"${launcher[@]}"})")
  echo "$label run $k: ${referenceTimes[-1]} s"
done
referenceMedian=$(printf '%s\n' "${referenceTimes[@]}" | median)
echo "$label median of $referenceRepeats: $referenceMedian s"

same=yes
sameOutputs "$work/fast" "$work/reference" bench || same=no
echo "outputs byte-identical: $same"
awk -v r="$referenceMedian" -v f="$fastMedian" 'BEGIN { printf "ratio (second / orvantis-md): %.3f\n", r / f }'
[ "$same" = yes ]
