#!/usr/bin/env bash
# Runs a command on an X server of its own, so that what its windows show is
# never covered by another test's windows or virtual desktop, and ends that
# server with it.
#   own-display.sh <command> [arguments]
# The server picks a free display number itself (-displayfd): two of these
# started together never share one.
set -uo pipefail
number_file=$(mktemp)
server=
end_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    # Bounded: a server that does not end at TERM is killed.
    for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -f "$number_file"
}
trap end_server EXIT
trap 'exit 143' TERM INT HUP
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do
  [ -s "$number_file" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
number=$(tr -dc '0-9' <"$number_file")
if [ -z "$number" ]; then
  echo "own-display: no X server of its own could be started" >&2
  exit 1
fi
export DISPLAY=:$number
"$@"
