# Shared helpers of the setup and test scripts.
APT_UPDATED=${APT_UPDATED:-0}
log() { echo "[$(date +%H:%M:%S)] $*" >&2; }
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
apt_update_now() {
  log "apt-get update"
  as_root apt-get update -qq >/dev/null
  APT_UPDATED=1
}
# Installs the packages of the list that are not installed yet.
apt_install() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then return 0; fi
  [ "$APT_UPDATED" = 1 ] || apt_update_now
  # The install is quiet for minutes on a fresh machine: say first what it brings in and
  # roughly how long it takes (about half a second a package, measured on these machines).
  local count
  count=$(apt-get install -s -qq --no-install-recommends "${missing[@]}" 2>/dev/null | grep -c '^Inst' || true)
  log "installing ${count:-?} packages for: ${missing[*]} (about $(((${count:-0} + 1) / 2 + 5)) s)"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
# True when this host can execute 32-bit x86 programs: runs a 96-byte static i386 program
# that only exits with status 42 (kernels without IA-32 emulation refuse it).
host_runs_32bit() {
  local probe status=0
  # In the cache folder: a temporary folder may be mounted without execution.
  mkdir -p "$(tarq_cache_dir)"
  probe=$(mktemp "$(tarq_cache_dir)/probe32.XXXXXX")
  printf '%b' '\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80' >"$probe"
  chmod +x "$probe"
  "$probe" 2>/dev/null || status=$?
  rm -f "$probe"
  [ "$status" = 42 ]
}
# Cache that survives between runs on one machine; never needed for correctness.
tarq_cache_dir() {
  echo "${TARQ_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tarq}"
}
