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

# run_ctest ARGS...: ctest, with the number of tests it ran added to the
# tally file named by PATTERNA_TEST_TALLY (when set), so that scripts/test
# can close with one count over every build.
run_ctest() {
  local out rc=0
  out="$(mktemp)"
  # pipefail (set by the scripts) makes a failing ctest fail the pipe.
  if ! ctest "$@" 2>&1 | tee "$out"; then rc=1; fi
  if [ -n "${PATTERNA_TEST_TALLY:-}" ]; then
    sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' "$out" >> "$PATTERNA_TEST_TALLY"
  fi
  rm -f "$out"
  return "$rc"
}
