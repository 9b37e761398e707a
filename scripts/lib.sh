# Shared helpers of the project's scripts; source it, don't run it.

PATTERNA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export PATTERNA_ROOT

log() { printf '\n==> %s\n' "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# Runs a command as root: directly when we are root, through sudo otherwise.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

_apt_updated=0
# ensure_packages PKG...: installs the Debian packages that are missing.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  if [ "$_apt_updated" -eq 0 ]; then
    as_root apt-get -o DPkg::Lock::Timeout=900 update -q >/dev/null
    _apt_updated=1
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# Number of parallel build jobs.
jobs() { nproc 2>/dev/null || echo 2; }

# ensure_architecture ARCH: lets apt install packages of another
# architecture (i386 for wine32); the next ensure_packages updates the
# package lists.
ensure_architecture() {
  dpkg --print-foreign-architectures | grep -qx "$1" && return 0
  log "adding the $1 architecture"
  as_root dpkg --add-architecture "$1"
  _apt_updated=0
}

# configure_preset NAME [CMAKE_OPTION...]: configures the build folder of
# a configure preset of CMakePresets.json, quietly.
configure_preset() {
  cmake --preset "$1" "${@:2}" >/dev/null
}

# The one timeout of a test, in seconds, for the runners that do not take
# it from the test itself (ctest's TIMEOUT property, a pytest mark and a
# node test's option are shorter where a test sets them).
PATTERNA_TEST_TIMEOUT="${PATTERNA_TEST_TIMEOUT:-600}"
export PATTERNA_TEST_TIMEOUT

# The tally: each runner's count of tests run and failed is appended to
# the file named by PATTERNA_TEST_TALLY (when set) as "RUN FAILED", and
# scripts/test closes with the sum.
tally_add() {
  [ -n "${PATTERNA_TEST_TALLY:-}" ] && echo "$1 $2" >> "$PATTERNA_TEST_TALLY"
  return 0
}
# tally_from KIND LOG: reads the counts from the closing lines of one
# runner's output: ctest, pytest or node (node --test).
tally_from() {
  local counts
  case "$1" in
    ctest) counts="$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$2" | tail -n 1)" ;;
    pytest)
      # "3 failed, 117 passed, 2 skipped in 4.2s"
      counts="$(tail -n 1 "$2" | awk '{ for (i = 2; i <= NF; i++) {
          w = $i; gsub(/[^a-z]/, "", w); n = $(i - 1) + 0
          if (w == "passed") p += n; else if (w == "failed" || w == "error" || w == "errors") f += n }
        } END { print p + f, f + 0 }')" ;;
    # One summary per node --test run; a log may hold several runs.
    node) counts="$(awk '/^# pass / { pass += $3 } /^# fail / { fail += $3 } END { print pass + fail, fail + 0 }' "$2")" ;;
    *) die "tally_from: unknown runner $1" ;;
  esac
  [ -n "$counts" ] && tally_add $counts
  return 0
}
# tally_close: the closing line over every stage that ran.
tally_close() {
  [ -f "${PATTERNA_TEST_TALLY:-}" ] || return 0
  awk '{ run += $1; failed += $2 } END { printf "tests: %d passed, %d failed\n", run - failed, failed }' \
    "$PATTERNA_TEST_TALLY"
}

# run_ctest ARGS...: ctest with the default timeout, its count added to
# the tally.
run_ctest() {
  local out rc=0
  out="$(mktemp)"
  # pipefail (set by the scripts) makes a failing ctest fail the pipe.
  if ! ctest --timeout "$PATTERNA_TEST_TIMEOUT" "$@" 2>&1 | tee "$out"; then rc=1; fi
  tally_from ctest "$out"
  rm -f "$out"
  return "$rc"
}
