#!/usr/bin/env bash
# The main job, until the viewer lands: make a sample recording and show what dvrtool reads from it.
set -euo pipefail
build="${1:-build}"
echo "The demo is filled in as the tools land."
