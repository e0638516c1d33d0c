#!/usr/bin/env bash
# Builds the unit tests with clang under ThreadSanitizer (./build-tsan) and under
# AddressSanitizer + UndefinedBehaviorSanitizer (./build-asan). The first runs
# the tests that drive the processor from the audio and message threads at once,
# the second the whole test binary. Any sanitizer report fails the step.
#
#   ORVANE_SANITIZERS      which steps to run, "tsan asan" by default; "none" skips both
#   ORVANE_SANITIZER_JOBS  build parallelism (default: nproc, capped for memory)
#   ORVANE_ASAN_FILTER     gtest filter for the second step (default: every test)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

steps="${ORVANE_SANITIZERS:-tsan asan}"
if [ "$steps" = "none" ] || [ -z "$steps" ]; then
  echo "sanitizer steps skipped (ORVANE_SANITIZERS=$steps)"
  exit 0
fi

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
export CCACHE_NOHASHDIR=true

# One instrumented framework translation unit needs up to ~2 GB; six at a time
# stays well inside a 24 GB machine.
cores="$(nproc)"
jobs="${ORVANE_SANITIZER_JOBS:-$(( cores < 6 ? cores : 6 ))}"

# Tests that run threads against each other: the audio thread against the
# message thread (parameter writes, state saves and restores, the editor opening
# and closing while audio runs), spectrum readers against the writer, and the
# analysis workers; a host's own thread saving and restoring the state against
# all of these; host threads building, restoring, playing, saving and destroying
# instances while the message thread runs; and the allocation counter those tests
# rely on.
threaded_tests='PresetManagerThreads.*:HostStateThreads.*:HostLifeThreads.*:IdleInstance.*:AllocationCounter.*:RobustThreads.*:RobustEditor.*:SpectrumAnalyzer.Concurrent*:ResponseGraphSpectrum.Concurrent*:TruePeakTracker.*:AsyncAnalysisRunner.*:KavrinUpdateService.*'

# Older sanitizer runtimes cannot map their shadow memory under high-entropy
# address randomisation; running without it is harmless for the newer ones.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  no_aslr=(setarch "$(uname -m)" -R)
fi

configure_and_build() {
  local dir="$1" flags="$2"
  shift 2
  cmake -S . -B "$dir" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
    -DORVANE_BUILD_BENCHMARKS=OFF -DORVANE_MODULES_TAKE_SANITIZER_FROM_HOST=ON > /dev/null
  cmake --build "$dir" --target orvane_tests "$@" -j "$jobs"
}

run_tests() {
  local dir="$1" filter="$2"
  xvfb-run -a -s "-screen 0 1600x1200x24" \
    "${no_aslr[@]}" "$dir/tests/orvane_tests" --gtest_filter="$filter" --gtest_brief=1
}

report_time() {
  printf '%-28s %4ds\n' "$1" "$2"
}

for step in $steps; do
  case "$step" in
    tsan)
      start=$SECONDS
      # -O1 keeps the instrumented build and run quick; NDEBUG as in release.
      # With the plug-in's bundles and the bare hosts, so that the wrappers' own threads
      # and teardown run instrumented too.
      configure_and_build build-tsan "-O1 -g -DNDEBUG -fsanitize=thread" \
        TheOrvane_VST3 TheOrvane_LV2 orvane_vst3_probe orvane_lv2_probe
      built=$SECONDS
      # The longest history: a race whose earlier access has left the detector's
      # memory goes unreported, and a processed block makes many accesses.
      export TSAN_OPTIONS="halt_on_error=1 history_size=7 second_deadlock_stack=1 suppressions=$here/scripts/tsan.supp"
      run_tests build-tsan "$threaded_tests"
      # A host's threads against the plug-in's message thread, through each format's
      # wrapper: instances restored and destroyed at once on four threads, the first
      # instances of a process made on four threads at once, and the last instance
      # released on one thread while the next is made on another.
      bundles="$here/build-tsan/TheOrvane_artefacts/RelWithDebInfo"
      factory="$here/src/presets/factory"
      uri="https://kavrin.audio/plugins/the-orvane"
      "${no_aslr[@]}" build-tsan/tests/orvane_vst3_probe lifecycle "$bundles/VST3/The Orvane.vst3" 12 4
      "${no_aslr[@]}" build-tsan/tests/orvane_vst3_probe first-instances "$bundles/VST3/The Orvane.vst3" 4
      "${no_aslr[@]}" build-tsan/tests/orvane_vst3_probe handover "$bundles/VST3/The Orvane.vst3" 40
      LV2_PATH="$bundles/LV2" "${no_aslr[@]}" build-tsan/tests/orvane_lv2_probe lifecycle "$uri" "$factory" 12 4
      LV2_PATH="$bundles/LV2" "${no_aslr[@]}" build-tsan/tests/orvane_lv2_probe first-instances "$uri" 4
      LV2_PATH="$bundles/LV2" "${no_aslr[@]}" build-tsan/tests/orvane_lv2_probe handover "$uri" 40
      unset TSAN_OPTIONS
      report_time "tsan build" $(( built - start ))
      report_time "tsan tests" $(( SECONDS - built ))
      ;;
    asan)
      start=$SECONDS
      # No NDEBUG: the framework's own debug checks and leak detectors run too.
      configure_and_build build-asan \
        "-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
      built=$SECONDS
      ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 detect_stack_use_after_return=1 strict_init_order=1" \
      LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp" \
      UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
        run_tests build-asan "${ORVANE_ASAN_FILTER:-*}"
      report_time "asan+ubsan build" $(( built - start ))
      report_time "asan+ubsan tests" $(( SECONDS - built ))
      ;;
    *)
      echo "unknown sanitizer step: $step" >&2
      exit 2
      ;;
  esac
done
