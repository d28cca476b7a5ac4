#!/usr/bin/env bash
# Points per hour of orvantis-sweep on this machine: a fixed small sweep (argon at 300 K, twelve
# densities from 40 to 35000 mol/m^3, 201 steps each) run with the concurrency orvantis-sweep
# chooses, against one point at a time with every thread (--jobs 1), and with other --jobs
# counts (by default 2, 5, 7 and 15). Every sweep runs in a new temporary directory; every one
# must give the same files and the same table (wall seconds aside) as the first. Prints the
# median of the repeats and the load average before and after.
#
#   bench/sweep_throughput.sh [-b build-dir] [-n repeats] [-j "job counts"]
set -euo pipefail

build=build repeats=3 jobCounts="2 5 7 15"
while getopts b:n:j:h option; do
  case $option in
    b) build=$OPTARG ;;
    n) repeats=$OPTARG ;;
    j) jobCounts=$OPTARG ;;
    *) sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 2 ;;
  esac
done
sweep=$(realpath "$build/orvantis-sweep")
grid=(--gas Ar --temperature 300 --density 40:35000:12)
points=12
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run NAME [OPTIONS...]: one sweep in $work/NAME; prints its wall time in seconds.
run() {
  local dir=$work/$1
  shift
  mkdir -p "$dir"
  local start end
  start=$(date +%s.%N)
  (cd "$dir" && "$sweep" --name S "${grid[@]}" "$@" >/dev/null)
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

# same NAME: the files and the table (without its last column) of $work/NAME are the first's.
same() {
  local dir=$work/$1
  for file in "$work/first/S"/*; do
    name=$(basename "$file")
    if [ "$name" = results.csv ]; then
      cmp -s <(sed 's/,[^,]*$//' "$file") <(sed 's/,[^,]*$//' "$dir/S/$name")
    else
      cmp -s "$file" "$dir/S/$name"
    fi || { echo "sweep_throughput.sh: $1 differs in $name" >&2; exit 1; }
  done
}

median() {
  sort -g | awk '{ v[NR] = $1 }
    END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

run first >/dev/null
# The split orvantis-sweep chooses, from what it says when it starts (a sweep of one step).
chosen=$(cd "$work/first" && "$sweep" --name S2 "${grid[@]}" --steps 1 |
  sed -n 's/.*: [0-9]*, \([0-9]*\) at once with \([0-9]*\) threads each/\1 x \2/p')
echo "orvantis-sweep, ${points} argon points of 201 steps, ${repeats} repeats each, $(nproc) CPUs"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
# The settings take turns, repeat by repeat, so that other work on the machine weighs on all.
settings=(default 1 $jobCounts)
declare -A times
for ((k = 0; k < repeats; k++)); do
  for setting in "${settings[@]}"; do
    name="jobs-$setting-$k"
    if [ "$setting" = default ]; then
      times[$setting]+="$(run "$name") "
    else
      times[$setting]+="$(run "$name" --jobs "$setting") "
    fi
    same "$name"
    rm -rf "${work:?}/$name"
  done
done
printf '%-28s %10s %14s\n' "concurrency" "seconds" "points/hour"
declare -A perHour
for setting in "${settings[@]}"; do
  seconds=$(printf '%s\n' ${times[$setting]} | median)
  perHour[$setting]=$(echo "$points * 3600 / $seconds" | bc)
  label="--jobs $setting"
  [ "$setting" = default ] && label="chosen ($chosen threads)"
  printf '%-28s %10.2f %14s\n' "$label" "$seconds" "${perHour[$setting]}"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
ratio=$(echo "scale=2; ${perHour[default]} / ${perHour[1]}" | bc)
echo "chosen against one point at a time with every thread: ${ratio}x"
