#!/usr/bin/env bash
# Kestrun: set up a Debian machine, build, and either play or run the tests.
#   bash setup.sh play   install what is missing, build, make the sample data, start the game
#   bash setup.sh test   install what is missing, build with sanitizers, run the whole test suite
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-play}

packages=(cmake g++ make pkg-config libode-dev libpng-dev zlib1g-dev libsdl2-dev libgl-dev libegl-dev
          libgl1-mesa-dri libegl-mesa0 libgtest-dev libgmock-dev libbenchmark-dev)
if [ "$mode" = test ]; then
  packages+=(xvfb xauth xdotool strace gzip openssl netpbm pngcheck sox imagemagick povray clang libclang-rt-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)

# The optimised build that `play` runs; the test mode builds it too, with the
# tests and benchmarks (built, not run), so that warnings seen only with
# optimisation fail there first, as in the README's hand build.
build_release() {
  local extras=${1:-OFF}
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKR_TESTS="$extras" -DKR_BENCH="$extras"
  cmake --build build/release -j "$jobs"
}

case "$mode" in
  play)
    build_release
    data=build/release/data
    [ -d "$data" ] && export KR_HOME="$PWD/$data"
    exec build/release/kestrun "${@:2}"
    ;;
  test)
    bash tools/check_layers.sh
    build_release ON
    cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DKR_SANITIZE=ON
    cmake --build build/test -j "$jobs"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe LP_NATIVE_VECTOR_WIDTH=128
    cd build/test
    xvfb-run -a -s "-screen 0 1024x768x24" ctest --output-on-failure -j "$jobs" --timeout 300
    cd ../..
    # The sample lines are learned by racing: every build type writes the same bytes.
    for lines in build/release/data/*/lines_*; do
      cmp "$lines" "build/test/data/${lines#build/release/data/}"
    done
    # The file parsers' fuzz targets, built with clang and run briefly each.
    cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DKR_SANITIZE=ON -DKR_FUZZ=ON -DKR_TESTS=OFF -DKR_BENCH=OFF
    cmake --build build/fuzz -j "$jobs" --target fuzz_targets
    bash fuzz/run.sh "$PWD/build/fuzz/fuzz" 8
    ;;
  *)
    echo "usage: bash setup.sh play|test" >&2
    exit 2
    ;;
esac
