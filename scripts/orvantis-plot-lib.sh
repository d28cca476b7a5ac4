# shellcheck shell=bash
# orvantis-plot-lib.sh: the helpers that orvantis-plot and orvantis-plot-sweep share, sourced by
# both (beside them in the build tree, from share/orvantis once installed): messages, the
# program's facts, the gases' names, axes with uniform tick labels, reading a run's JSON summary,
# and handing a picture to gnuplot.

# The directory of the script that sources this file, its $here, which also holds the
# orvantis-md it reads its facts from.
# shellcheck disable=SC2154
orvantis_scripts_dir=$here

# Prints the message on standard error and ends the script with status 1.
fail() {
  printf 'orvantis-plot: %s\n' "$1" >&2
  exit 1
}

# After: fact_particles holds the particle count of every run; fact_suffix[NAME] the file
# suffixes, fact_line[NAME] the fixed lines of the files and fact_sweep_file[NAME] the files of a
# sweep directory, by the names orvantis-md --facts
# gives them; fact_status[NAME] the exit statuses and fact_constant[NAME] the physical constants
# (avogadro, boltzmann); fact_gases one line per gas, "SYMBOL<TAB>timefac<TAB>PressFac<TAB>TempFac<TAB>
# VolFac<TAB>time step (s)<TAB>default steps"; fact_boundaries the names of the boxes, the walled
# box's first, then the periodic box's. The facts come from the orvantis-md beside the scripts, or
# else from the first one on the PATH; the script fails when neither is there.
fact_particles='' fact_gases=''
declare -A fact_suffix=() fact_line=() fact_sweep_file=() fact_status=() fact_constant=()
fact_boundaries=()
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
      sweep_file) fact_sweep_file[$name]=$value ;;
      status) fact_status[$name]=$value ;;
      constant) fact_constant[$name]=$value ;;
      gas) fact_gases+="$name"$'\t'"$value"$'\n' ;;
      boundary) fact_boundaries+=("$name") ;;
    esac
  done <<<"$facts"
  [[ -n $fact_particles && -n $fact_gases && -n ${fact_constant[avogadro]:-} ]] ||
    fail "$program --facts did not give the program's facts"
}

# The gases' names in plain words, "SYMBOL name" pairs, for titles and keys.
readonly gas_names='He helium Ne neon Ar argon Kr krypton Xe xenon'

# Prints the name of the gas with the symbol $1 in plain words, or the symbol itself for a gas
# without a name here.
gas_name() {
  awk -v symbol="$1" -v names="$gas_names" 'BEGIN {
    count = split(names, word, " ")
    for (k = 1; k < count; k += 2) if (word[k] == symbol) { print word[k + 1]; exit }
    print symbol
  }'
}

# Functions for the awk programs of the scripts. finite(x): 1 when x is a finite number (mawk
# takes NaN as equal to every number, so only strict comparisons with infinity tell). decade(v):
# the power of ten of v, floor(log10(v)), exact at the powers of ten themselves; 0 for a v that
# is not positive and finite. gnuplot_number(x, digits): x to that many significant digits as
# gnuplot reads a number from a string, which takes an exponent only after a decimal point
# ("2.0e-05", not "2e-05").
readonly awk_numbers='
  function finite(x) { return x < 1e308 * 10 && x > -1e308 * 10 }
  function gnuplot_number(x, digits,   s) {
    s = sprintf("%.*g", digits, x)
    if (s ~ /[eE]/ && s !~ /\./) sub(/[eE]/, ".0e", s)
    return s
  }
  function decade(v,   e) {
    if (!(v > 0 && finite(v))) return 0
    e = int(log(v) / log(10))
    while (10 ^ e > v) e--
    while (10 ^ (e + 1) <= v) e++
    return e
  }'

# Before: lo < hi, both finite. After: prints "STEP FORMAT", tick marks for an axis over lo to
# hi and the one printf format of all their labels: the step is 1, 2 or 5 times a power of ten,
# for 4 to 11 ticks; the labels have the decimals the step needs while the numbers are short
# (below 10^6, at most 9 digits), else the exponent form with the digits the step needs.
ticks() {
  awk -v lo="$1" -v hi="$2" "$awk_numbers"' BEGIN {
    raw = (hi - lo) / 6
    e = decade(raw)
    m = raw / 10 ^ e
    if (m < 1.5) m = 1; else if (m < 3.5) m = 2; else if (m < 7.5) m = 5; else { m = 1; e++ }
    size = (lo < 0 ? -lo : lo) > (hi < 0 ? -hi : hi) ? (lo < 0 ? -lo : lo) : (hi < 0 ? -hi : hi)
    if (size < 1e6 && (size < 1 ? 1 : decade(size) + 1) + (e < 0 ? -e : 0) <= 9) {
      format = sprintf("%%.%df", e < 0 ? -e : 0)
    } else {
      big = decade(size)
      digits = big - e < 0 ? 0 : big - e > 15 ? 15 : big - e
      format = sprintf("%%.%de", digits)
    }
    printf "%s %s\n", gnuplot_number(m * 10 ^ e, 15), format
  }'
}

# After: prints "LO:HI:STEP:FORMAT", an axis that shows every value from lo to hi: 5 % of the
# span either side (for a constant column, or one whose span is lost in its rounding, 5 % of its
# size, or 1 around 0), with its ticks (see ticks).
axis() {
  local range step format
  range=$(awk -v lo="$1" -v hi="$2" "$awk_numbers"' BEGIN {
    lo += 0; hi += 0
    size = (lo < 0 ? -lo : lo) > (hi < 0 ? -hi : hi) ? (lo < 0 ? -lo : lo) : (hi < 0 ? -hi : hi)
    pad = (hi - lo) / 20
    if (pad <= size * 1e-12) pad = size > 0 ? size / 20 : 1
    printf "%s %s", gnuplot_number(lo - pad, 17), gnuplot_number(hi + pad, 17)
  }')
  read -r step format < <(ticks "${range% *}" "${range#* }")
  printf '%s:%s:%s:%s' "${range% *}" "${range#* }" "$step" "$format"
}

# gnuplot functions for the axes that axis makes, "LO:HI:STEP:FORMAT", to begin the commands of
# both scripts: lo(r), hi(r), step(r) and format(r) take an axis apart; its ticks stand at the
# multiples k step, k from first(r) to last(r), at tick(r, k), with the label label(r, k). (The
# labels are given with the ticks, not as the axis format, in which a table of the plots, "set
# table", would be written.)
# shellcheck disable=SC2034  # used by the scripts that source this file
readonly gnuplot_axes='
after(r) = r[strstrt(r, ":") + 1:]
lo(r) = real(r[1:strstrt(r, ":") - 1])
hi(r) = lo(after(r))
step(r) = lo(after(after(r)))
format(r) = after(after(after(r)))
first(r) = ceil(lo(r) / step(r))
last(r) = floor(hi(r) / step(r))
tick(r, k) = k * step(r) + 0
label(r, k) = sprintf(format(r), tick(r, k))'

# Before: $1 names a JSON summary of orvantis-md. After: prints its values that the plots show,
# on one line, each followed by the unit separator (0x1f), each empty where the summary has
# none (or null): the asked temperature; mean and standard error of the temperature, the
# pressure, PV/nT and Z; the box volume, the particle count, the equilibration steps, the seed;
# and its warnings joined by "; ". Fails (status 1, a message on standard error) when jq is not
# installed or cannot read the file as JSON.
read_summary() {
  command -v jq >/dev/null || {
    printf 'orvantis-plot: jq, which reads %s, is not installed (on Debian: apt-get install jq);' \
      "$1" >&2
    printf ' the picture leaves out what only the summary gives\n' >&2
    return 1
  }
  jq -r 'def value: if type == "number" then tostring else "" end;
    [(.temperature_asked_K | value),
     (.temperature_K, .pressure_Pa, .PV_over_nT, .Z | objects // {} | .mean, .stderr | value),
     (.box_volume_m3, .particles, .equilibration_steps, .seed | value),
     ([.warnings | arrays // [] | .[] | tostring | gsub("[\t\n\u001f]"; " ")] | join("; "))]
    | map(. + "\u001f") | add' \
    -- "$1" 2>/dev/null || {
    printf 'orvantis-plot: %s is not a JSON summary that jq can read;' "$1" >&2
    printf ' the picture leaves out what only the summary gives\n' >&2
    return 1
  }
}

# Prints the arguments, separated by spaces, each a number as gnuplot reads it to 10 significant
# digits, or "-" for one that is "-" or empty.
gnuplot_numbers() {
  printf '%s\n' "$@" | awk "$awk_numbers"'
    { printf "%s%s", (NR > 1 ? " " : ""), ($1 == "-" || $1 == "" ? "-" : gnuplot_number($1, 10)) }'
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
