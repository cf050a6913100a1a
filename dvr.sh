#!/usr/bin/env bash
# The project's two commands:
#   ./dvr.sh demo              build, then run the main job
#   ./dvr.sh test [--sanitize] build, then run every test
#   ./dvr.sh test --tsan       the threaded areas' tests (dvr_gtest ... TSAN) under ThreadSanitizer
#   ./dvr.sh fuzz [SECONDS]    every fuzz target (<area>/fuzz/<name>_fuzz.cpp) under libFuzzer with
#                              AddressSanitizer and UBSan, SECONDS each (default 30; 0 runs the
#                              corpus once), built with clang
# Each installs the Debian packages that are missing, configures and builds.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"

# Build and test dependencies, all from Debian 12.
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libavcodec-dev libavutil-dev libswscale-dev libxvidcore-dev
  libebml-dev libmatroska-dev
  qt6-base-dev libqt6opengl6-dev libgl-dev
  libasound2-dev libsodium-dev
  ffmpeg mkvtoolnix xvfb xauth poppler-utils fonts-noto-cjk desktop-file-utils shared-mime-info systemd
  clang libclang-rt-14-dev
  ccache lld
)

ensure_packages() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "dvr.sh: installing ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# DVR_JOBS caps the parallel compiles and tests (several checkouts building on one machine). Tests
# run one per core: two per core saved only a seventh of the ThreadSanitizer tests' time on 2
# cores, and would crowd the tests that pace pictures in real time on a loaded machine.
jobs() { echo "${DVR_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# Compiles are cached outside the clone, so a fresh clone on the same machine (CI, a second
# checkout) rebuilds only what changed. Paths are taken relative to the clone, so clones in other
# folders share the cache.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/dvr-ccache}"
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1

build() { # build DIR [cmake options...]
  local dir="$1"; shift
  local launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  local start=$SECONDS
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$(jobs)" ${targets[@]+--target "${targets[@]}"}
  echo "dvr.sh: built $dir in $(( (SECONDS - start) / 60 ))m$(( (SECONDS - start) % 60 ))s" >&2
}

cmd="${1:-}"
shift || true
case "$cmd" in
  demo)
    ensure_packages
    # Only the programs the demo runs (tools/demo.sh), not every test program.
    targets=(dvrtool recorder-sim Telvista Rewindor)
    build build
    exec bash tools/demo.sh build "$@"
    ;;
  test)
    ensure_packages
    dir=build
    opts=()
    targets=()
    if [ "${1:-}" = "--sanitize" ]; then
      dir=build-asan
      opts=(-DDVR_SANITIZE=ON)
      # Any report fails the run.
      export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
      export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
      export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan-suppressions.txt:print_suppressions=0"
      shift
    elif [ "${1:-}" = "--tsan" ]; then
      # Only the threaded areas' tests (dvr_gtest ... TSAN) are built and registered.
      dir=build-tsan
      opts=(-DDVR_TSAN=ON)
      targets=(tsan_tests)
      # Qt and the system libraries are not built for ThreadSanitizer: what they do inside
      # themselves is left out (cmake/tsan-suppressions.txt); the project's own accesses are checked.
      export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/cmake/tsan-suppressions.txt"
      shift
    fi
    build "$dir" "${opts[@]}"
    export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
    export DVR_AUDIO_DEVICE="${DVR_AUDIO_DEVICE:-null}"
    cd "$dir"
    ctest --output-on-failure --timeout 300 -j "$(jobs)" "$@"
    ;;
  fuzz)
    ensure_packages
    seconds="${1:-30}"
    case "$seconds" in '' | *[!0-9]*) echo "usage: ./dvr.sh fuzz [SECONDS]" >&2; exit 2 ;; esac
    targets=(fuzz_targets)
    build build-fuzz -DDVR_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan-suppressions.txt:print_suppressions=0"
    # New inputs go to build-fuzz/fuzz/found/<name>; the source corpus is only read. A fault leaves
    # its input in build-fuzz/fuzz/faults/ and fails the run.
    mkdir -p build-fuzz/fuzz/faults
    while IFS=$'\t' read -r name corpus; do
      mkdir -p "build-fuzz/fuzz/found/$name"
      echo "dvr.sh: fuzzing $name ($([ "$seconds" -eq 0 ] && echo "its corpus once" || echo "${seconds}s"))" >&2
      # 0 seconds: the corpus once, under clang's sanitizers (what CI runs).
      limit=(-max_total_time="$seconds")
      [ "$seconds" -eq 0 ] && limit=(-runs=0)
      "build-fuzz/fuzz/${name}_fuzz" "${limit[@]}" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
        -artifact_prefix="build-fuzz/fuzz/faults/${name}-" "build-fuzz/fuzz/found/$name" "$corpus"
    done < build-fuzz/fuzz/targets.txt
    ;;
  *)
    echo "usage: ./dvr.sh demo | ./dvr.sh test [--sanitize|--tsan] [ctest options] | ./dvr.sh fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
