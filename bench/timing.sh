# Shared by the run-timing scripts (sourced, not run): timed runs of a program with the answers
# in $answers and the options in the array programOptions (none when it is unset), each in a
# fresh directory under $work, and the median of a list of times.

# timedRun DIR PROGRAM [LAUNCHER...]: one run in DIR with the launcher (for example taskset)
# before the program; prints its wall time in seconds. What the program writes to standard
# error (its warnings) stays in DIR/stderr.txt, out of the tables, unless the run fails: then
# it goes to standard error with the exit status.
timedRun() {
  local dir=$1 program=$2
  shift 2
  rm -rf "$dir" && mkdir -p "$dir"
  local start end status=0
  start=$(date +%s.%N)
  (cd "$dir" && printf '%s\n' "$answers" |
     "$@" "$program" ${programOptions[@]+"${programOptions[@]}"} >console.txt 2>stderr.txt) ||
    status=$?
  end=$(date +%s.%N)
  if [ "$status" -ne 0 ]; then
    echo "$(basename "$program") failed with exit status $status:" >&2
    cat "$dir/stderr.txt" >&2
  fi
  awk -v start="$start" -v end="$end" 'BEGIN { printf "%.3f\n", end - start }'
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }

# sameOutputs DIR1 DIR2 TITLE: the console and the three files of two runs are byte for byte the
# same; names each one that differs on standard error.
sameOutputs() {
  local same=0 file
  for file in console.txt "$3_traj.xyz" "$3_output.txt" "$3_average.txt"; do
    if ! cmp -s "$1/$file" "$2/$file"; then
      echo "DIFFERENT: $file" >&2
      same=1
    fi
  done
  return $same
}
