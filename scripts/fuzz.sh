#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang, libFuzzer and the sanitizers,
# and runs each for SECONDS (default 300, which gives each target over
# 10^6 executions on one core of an ordinary machine), several at a time, one
# core each. Prints per target the executions, the coverage and any crash;
# exits non-zero when a target crashed, leaked, hung or did not build.
#
#   scripts/fuzz.sh [SECONDS]
#
# ADC8_FUZZ_BUILD (default build-fuzz) is the build folder; ADC8_FUZZ_JOBS
# (default: the number of cores) how many targets run at once. Inputs the
# fuzzer finds are kept in BUILD/fuzz-corpus/TARGET for the next run; a crash
# leaves its input in BUILD/fuzz-crashes/TARGET/, to be fixed and then copied
# into fuzz/regressions/TARGET/, where every ctest run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
build=${ADC8_FUZZ_BUILD:-build-fuzz}
jobs=${ADC8_FUZZ_JOBS:-$(nproc)}
clang_c=${CC:-clang-14}
clang_cxx=${CXX:-clang++-14}
case "$clang_cxx" in *clang*) ;; *) clang_c=clang-14 clang_cxx=clang++-14 ;; esac

cmake -S . -B "$build" -G Ninja -DADC8_FUZZ=ON -DCMAKE_C_COMPILER="$clang_c" -DCMAKE_CXX_COMPILER="$clang_cxx" >/dev/null
cmake --build "$build" --target fuzz_targets

targets=$(sed -n 's/^adc8_fuzz_target(\([a-z0-9_]*\) .*/\1/p' fuzz/CMakeLists.txt)

# The dictionary of a target's input format, where it has one.
dictionary() {
  case "$1" in
    pt100_dat|therm1_dat|voltmtr_dat|calibration_files|c_numbers|console_numbers) echo fuzz/dictionaries/numbers.dict ;;
    key_decoder|cardsim_options|adc8log_options|inputs_file|web_config) echo "fuzz/dictionaries/$1.dict" ;;
  esac
}

run_target() {
  local target=$1
  local corpus="$build/fuzz-corpus/$target" crashes="$build/fuzz-crashes/$target"
  mkdir -p "$corpus" "$crashes"
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$crashes/")
  local dict
  dict=$(dictionary "$target")
  [ -n "$dict" ] && options+=(-dict="$dict")
  # New inputs go to the first folder; the seeds and kept regressions are read.
  "$build/bin/fuzz_$target" "${options[@]}" "$corpus" "fuzz/corpus/$target" "fuzz/regressions/$target" \
    >"$build/fuzz-logs/$target.log" 2>&1
}

mkdir -p "$build/fuzz-logs" fuzz/regressions
for target in $targets; do mkdir -p "fuzz/regressions/$target"; done
declare -A pid_of
for target in $targets; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$target" &
  pid_of[$target]=$!
done

failed=0
printf '%-16s %12s %8s %8s  %s\n' target executions coverage features result
for target in $targets; do
  status=0
  wait "${pid_of[$target]}" || status=$?
  log="$build/fuzz-logs/$target.log"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  coverage=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  features=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  result=ok
  if [ "$status" -ne 0 ]; then
    failed=1
    artifact=$(sed -n 's/.*Test unit written to \(.*\)/\1/p' "$log" | tail -1)
    reason=$(grep -m1 -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|fuzz target failed' "$log" || true)
    result="FAILED (status $status): ${reason:-see $log}${artifact:+; input $artifact}"
  fi
  printf '%-16s %12s %8s %8s  %s\n' "$target" "${executions:-?}" "${coverage:-?}" "${features:-?}" "$result"
done
exit "$failed"
