# Sourced, from the top of the repository, by the demo and the benchmarks: a scratch folder
# `work` with a home, configuration and temporary folder of its own, so nothing touches the
# person's own configuration and sessions. On exit the service started as `server_pid` (if
# any) stops and the folder goes.
work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$TMPDIR"
