# shellcheck shell=bash
# orvantis-plot-lib.sh: the helpers that orvantis-plot and orvantis-plot-sweep share, sourced by
# both from the directory they are in: messages, the program's facts, and handing a picture to
# gnuplot.

# The directory of the scripts, which also holds the orvantis-md they read their facts from
# (this file is always sourced by a path that names its directory).
orvantis_scripts_dir=${BASH_SOURCE[0]%/*}

# Prints the message on standard error and ends the script with status 1.
fail() {
  printf 'orvantis-plot: %s\n' "$1" >&2
  exit 1
}

# After: fact_particles holds the particle count of every run; fact_suffix[NAME] the file
# suffixes and fact_line[NAME] the fixed lines of the files, by the names orvantis-md --facts
# gives them; fact_gases one line per gas, "SYMBOL<TAB>timefac<TAB>PressFac<TAB>TempFac<TAB>
# VolFac<TAB>time step (s)<TAB>default steps". The facts come from the orvantis-md beside the
# scripts, or else from the first one on the PATH; the script fails when neither is there.
fact_particles='' fact_gases=''
declare -A fact_suffix=() fact_line=()
read_facts() {
  local program="$orvantis_scripts_dir/orvantis-md" facts kind name value
  if [[ ! -x $program ]]; then
    program=$(command -v orvantis-md) || fail "orvantis-md, which gives the plot the program's \
facts, is neither in $orvantis_scripts_dir beside this script nor on the PATH"
  fi
  facts=$("$program" --facts) || fail "$program --facts did not give the program's facts"
  while IFS=$'\t' read -r kind name value; do
    # shellcheck disable=SC2034  # the arrays are read by the scripts that source this file
    case $kind in
      particles) fact_particles=$name ;;
      suffix) fact_suffix[$name]=$value ;;
      line) fact_line[$name]=$value ;;
      gas) fact_gases+="$name"$'\t'"$value"$'\n' ;;
    esac
  done <<<"$facts"
  [[ -n $fact_particles && -n $fact_gases ]] ||
    fail "$program --facts did not give the program's facts"
}

# Fails unless gnuplot is on the PATH.
need_gnuplot() {
  command -v gnuplot >/dev/null ||
    fail "gnuplot is not installed (on Debian: apt-get install gnuplot-nox)"
}

# The path as gnuplot takes it for a plain file. gnuplot reads a file name that starts with '<'
# or '|' as a command, and '-' as standard input; a path that starts with ./ or / is always a
# plain file.
plain_path() {
  if [[ $1 == /* ]]; then printf '%s' "$1"; else printf './%s' "$1"; fi
}

# For gnuplot that failed to draw source into picture: removes what it left of the picture and
# fails.
drawing_failed() {
  rm -f -- "$2"
  fail "gnuplot could not draw $1 into $2"
}
