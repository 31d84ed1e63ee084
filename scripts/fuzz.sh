#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (sanitizers on) and runs each one for
# a while on its kept corpus, adding what it finds to the corpus folder.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
QV_EXTRA_PACKAGES="clang libclang-rt-14-dev" scripts/install-deps.sh
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQV_BUILD_FUZZ=ON \
  -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
for t in modbus_answer_fuzz native_answer_fuzz value_fuzz exchange_fuzz; do
  cmake --build build-fuzz --target "$t"
  build-fuzz/fuzz/"$t" fuzz/corpus/"$t" -max_total_time="$seconds"
done
