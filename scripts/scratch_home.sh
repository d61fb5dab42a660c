# Sourced: `use_scratch_home FOLDER` makes FOLDER a home (the XDG folders laid out as below a real
# one, a private runtime folder) and points HOME and every XDG folder variable at it, so that what
# runs afterwards in this shell never reads or writes the user's own folders.
use_scratch_home() {
  local home="$1"
  mkdir -p "$home/.config" "$home/.local/share" "$home/.local/state" "$home/.cache" "$home/.runtime"
  chmod 700 "$home/.runtime"
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
         XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" \
         XDG_RUNTIME_DIR="$home/.runtime"
}
