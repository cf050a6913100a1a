#!/bin/sh
# xvfb_run.sh COMMAND [ARGS...]: runs COMMAND on an X server of its own (1280 x 1024, 24 bits), then
# stops the server; COMMAND's exit code is the script's. The server picks a free display number
# itself (-displayfd), so tests started side by side never race for one.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/dvr-xvfb.XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!
tries=0
while [ ! -s "$dir/display" ]; do
  if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 300 ]; then
    echo "xvfb_run.sh: the X server did not start:" >&2
    cat "$dir/log" >&2
    kill "$server" 2>/dev/null
    rm -rf "$dir"
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done
DISPLAY=":$(head -n 1 "$dir/display")" "$@"
code=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit "$code"
