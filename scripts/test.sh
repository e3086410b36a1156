#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test: the plain build (with
# a short run of the whole-synthesizer benchmark), the AddressSanitizer +
# UndefinedBehaviorSanitizer build, the ThreadSanitizer build (tests labelled
# "threads") and every fuzz target for a bounded time.
# FUZZ_SECONDS sets the time per fuzz target (20 by default).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-20}
status=0
step() { echo; echo "=== $* ==="; }
# The X11 backend's tests need a display: the plain and sanitizer runs go
# inside a private Xvfb. Without xvfb-run they skip (DISPLAY unset).
with_display() {
  if command -v xvfb-run >/dev/null && xvfb-run -a -s "-nolisten tcp" true 2>/dev/null; then
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
  else
    env -u DISPLAY "$@"
  fi
}

bash "$root/scripts/install-deps.sh" || exit 1
# Four build folders take some 8 GB; say what the disk has before starting.
df -h "$root" | sed -n 2p | awk '{print "free space for the builds: " $4}'

step "plain build, with the benchmarks"
if bash "$root/scripts/build.sh" build -DTAVMIR_BENCH=ON; then
  (cd "$root/build" && with_display ctest -j "$jobs" --output-on-failure) || status=1
  # Short runs of the benchmarks: they print their figures and assert
  # nothing about speed, but each must run through.
  while IFS=: read -r name min_time what; do
    step "$what, briefly"
    "$root/build/bench/$name" --benchmark_min_time="$min_time" </dev/null || status=1
  done <<'LIST'
WholeSynth_bench:0.05:whole-synthesizer benchmark
WAVFiles_bench:0.01:WAV file benchmark beside libsndfile
resample_bench:0.01:resampler benchmark beside libsoxr
image_bench:0.01:image benchmark beside pixman
fftfilter_bench:0.01:FFT filter benchmark beside FFTW
stretch_bench:0.01:stretch benchmark beside rubberband
codecs_bench:0.01:MP3, WavPack and Ogg benchmark beside the libraries
drums_bench:0.01:drum tools benchmark beside aubio and rubberband
curvetools_bench:0.01:curve tools benchmark
LIST
else status=1; fi

step "address and undefined-behaviour sanitizers"
if bash "$root/scripts/build.sh" build-asan -DTAVMIR_SANITIZE=address,undefined; then
  (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 with_display ctest -j "$jobs" --output-on-failure) || status=1
else status=1; fi

step "thread sanitizer (tests labelled threads)"
if bash "$root/scripts/build.sh" build-tsan -DTAVMIR_SANITIZE=thread; then
  # The sanitizer's shadow memory wants the classic address-space layout.
  (cd "$root/build-tsan" && setarch "$(uname -m)" -R ctest -j "$jobs" -L threads --output-on-failure) || status=1
else status=1; fi

step "fuzz targets, ${fuzz_seconds} s each"
if CC=clang CXX=clang++ bash "$root/scripts/build.sh" build-fuzz -DTAVMIR_FUZZ=ON; then
  for target in "$root"/build-fuzz/fuzz/*_fuzz; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    work=$(mktemp -d)
    cp -r "$root/tests/fuzz/corpus/$name/." "$work/" 2>/dev/null || true
    # The state readers also start from the default state the build wrote.
    case "$name" in SynthState*_fuzz) cp "$root/build-fuzz/dist/Data/Default.dat" "$work/" 2>/dev/null || true;; esac
    # The plugin host's readers must allocate nothing a stored count asks for.
    limit=""
    case "$name" in Vst*) limit="-malloc_limit_mb=64" ;; esac
    log="$root/build-fuzz/$name.log"
    if "$target" "$work" $limit -max_total_time="$fuzz_seconds" -print_final_stats=1 >"$log" 2>&1; then
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
      rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
      echo "$name: passed (${runs:-?} executions, ${rate:-?} exec/s, corpus $(ls "$work" | wc -l) inputs)"
    else
      echo "$name: FAILED"; tail -n 40 "$root/build-fuzz/$name.log"; status=1
    fi
    rm -rf "$work"
  done
else status=1; fi

echo
[ $status -eq 0 ] && echo "all test runs passed" || echo "some test runs FAILED"
exit $status
