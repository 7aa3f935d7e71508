#!/usr/bin/env bash
# Builds libFuzzer harnesses (clang, address and undefined sanitizers) in build-fuzz and runs
# them side by side: scripts/fuzz.sh NAME... (NAME: image, metafile, eps, filter, format,
# ini, rtm, dtaus, cadastre, paradox; FUZZ_SECONDS, default 1200, per harness). Each working corpus
# starts from tests/fuzz/corpus/NAME; findings land in build-fuzz/artifacts/NAME, the log in
# build-fuzz/fuzz-NAME.log. Exit 0 when every run ended without a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "Aufruf: scripts/fuzz.sh NAME..." >&2; exit 2; }
secs=${FUZZ_SECONDS:-1200}
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DHM_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build-fuzz -- -j4 $(printf 'fuzz_%s ' "$@")
export QT_QPA_PLATFORM=offscreen
# A smaller quarantine: freeing page-sized buffers must not stall a run past its timeout.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64:malloc_context_size=10}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/fuzz/lsan.supp}
pids=()
for name in "$@"; do
  work=build-fuzz/corpus/$name
  mkdir -p "$work" "build-fuzz/artifacts/$name"
  [ -d "tests/fuzz/corpus/$name" ] && cp -n tests/fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
  "build-fuzz/fuzz/fuzz_$name" "$work" -max_total_time="$secs" -timeout=1 -rss_limit_mb=2048 \
    -artifact_prefix="build-fuzz/artifacts/$name/" -print_final_stats=1 >"build-fuzz/fuzz-$name.log" 2>&1 &
  pids+=($!)
done
rc=0
for p in "${pids[@]}"; do wait "$p" || rc=1; done
exit $rc
