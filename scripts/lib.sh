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
  log "installing: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
# Cache that survives between runs on one machine; never needed for correctness.
tarq_cache_dir() {
  echo "${TARQ_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tarq}"
}
