#!/usr/bin/env bash
# The main job, until the viewer lands: make a sample recording and show what dvrtool reads from it.
set -euo pipefail
build="${1:-build}"
tool="$build/tools/dvrtool/dvrtool"
out="$build/demo"
mkdir -p "$out"
sample="$out/sample.dvr"
"$tool" make v2-h264 "$sample" --frames 24
echo "Sample recording: $sample ($(stat -c %s "$sample") bytes)"
echo "dvrtool info $sample:"
"$tool" info "$sample"
