#!/usr/bin/env bash
# The viewer demo: a recorder simulator streaming a sample two-stream recording, and Telvista
# connected to it as its default site; then the local player Rewindor playing the same sample
# file. Without a display each runs under xvfb-run, saves a screenshot once it shows pictures,
# prints its path and ends.
set -euo pipefail
build="${1:-build}"
tool="$build/tools/dvrtool/dvrtool"
sim="$build/tools/recorder-sim/recorder-sim"
viewer="$build/viewer/app/Telvista"
player="$build/player/app/Rewindor"
out="$(cd "$(dirname "$build")" && pwd)/$(basename "$build")/demo"
mkdir -p "$out"
sample="$out/sample.dvr"
"$tool" make v2-h264-dual "$sample" --frames 50
echo "Sample recording: $sample ($(stat -c %s "$sample") bytes)"

# A free port: the simulator takes P, P + 1 and P + 2.
port=$(python3 -c 'import socket
for p in range(19000, 29000, 3):
    ok = True
    for q in (p, p + 1, p + 2):
        s = socket.socket()
        try: s.bind(("127.0.0.1", q))
        except OSError: ok = False
        s.close()
    if ok: print(p); break')
"$sim" --port "$port" --cameras 4 --live "$sample" > "$out/recorder-sim.log" 2>&1 &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

# A temporary config folder whose default site is the simulator; the site's password is written
# the way an older version left it and is sealed by the viewer when the book is next saved.
config="$(mktemp -d)"
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; rm -rf "$config"' EXIT
cat > "$config/zuvevave.ini" <<INI
[LOCATION]
num=1
pos0=Simulator
ip0=127.0.0.1
user0=admin
ps0=admin
port10=$port
port20=$((port + 1))
port30=$((port + 2))
[DEFAULT]
ip=127.0.0.1
port=$port
INI

shot="$out/telvista-demo.png"
rm -f "$shot"
export DVR_CONFIG_DIR="$config" DVR_DATA_DIR="$out/data"
export DVR_AUDIO_DEVICE="${DVR_AUDIO_DEVICE:-default}"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${DVR_DEMO_HEADLESS:-}" ]; then
  # On a display the viewer stays open until it is closed.
  unset QT_QPA_PLATFORM
  "$viewer" --audio-pane 1
else
  xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
    "$viewer" --screenshot "$shot" --timeout 60 --audio-pane 1
  echo "Screenshot: $shot"
fi

# The local player on the sample file (the association is left as it is for a demo).
player_shot="$out/rewindor-demo.png"
rm -f "$player_shot"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${DVR_DEMO_HEADLESS:-}" ]; then
  "$player" --no-associate "$sample"
else
  xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb \
    "$player" --no-associate --screenshot "$player_shot" --timeout 60 "$sample" > /dev/null
  echo "Screenshot: $player_shot"
fi
