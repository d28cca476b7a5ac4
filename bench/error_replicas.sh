#!/usr/bin/env bash
# Do the reported standard errors match the spread between replicas? Runs orvantis-md with the
# given options once per seed (1 .. -s), each in a new temporary directory, and compares, for the
# temperature, the pressure and Z, the spread of the means over the seeds (sample standard
# deviation) with the root-mean-square of the reported standard errors. An honest error gives a
# ratio near 1; with 12 seeds the ratio itself is uncertain by about a fifth. Prints a row per
# quantity with the mean of the means, then the wall time; status 1 when a ratio is not 0.7 .. 1.5.
#
#   bench/error_replicas.sh [-b build-dir] [-s seeds] [-j runs-at-once] [-t threads] -- OPTIONS...
#   bench/error_replicas.sh -- -g Ar -T 300 -d 2000 --equilibrate 4000 -n 4000
#   bench/error_replicas.sh -- -g Ar -T 284.19 -d 13126.8 --boundary periodic \
#     --equilibrate 4000 -n 4000
set -euo pipefail

build=build seeds=12 jobs=2 threads=4
while getopts b:s:j:t:h option; do
  case $option in
    b) build=$OPTARG ;;
    s) seeds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    t) threads=$OPTARG ;;
    *) sed -n '2,13s/^# \{0,1\}//p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
command -v jq >/dev/null || { echo "error_replicas.sh: jq is not installed" >&2; exit 2; }
md=$(realpath "$build/orvantis-md")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

start=$(date +%s)
export md work threads
seq 1 "$seeds" | xargs -P "$jobs" -I{} bash -c \
  'cd "$work" && "$md" -t r{} --seed {} --threads "$threads" "$@" >/dev/null 2>&1' _ "$@"
end=$(date +%s)

printf 'quantity  runs  mean of means  spread of means  rms stderr  ratio\n'
status=0
for quantity in temperature_K pressure_Pa Z; do
  jq -r ".$quantity | \"\(.mean) \(.stderr)\"" "$work"/r*_summary.json |
    awk -v q="$quantity" '
      { n++; m[n] = $1; s += $1; e2 += $2 * $2 }
      END {
        mean = s / n
        for (i = 1; i <= n; i++) v += (m[i] - mean) ^ 2
        spread = sqrt(v / (n - 1)); rms = sqrt(e2 / n); ratio = spread / rms
        printf "%-14s %2d  %13.7g  %14.6g  %10.6g  %5.2f\n", q, n, mean, spread, rms, ratio
        exit (ratio < 0.7 || ratio > 1.5)
      }' || status=1
done
echo "wall time: $((end - start)) s for $seeds runs, $jobs at a time on $threads threads each"
exit $status
