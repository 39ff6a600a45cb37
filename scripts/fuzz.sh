#!/usr/bin/env bash
# Builds the libFuzzer targets in build/fuzz (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, only the targets and what they link) and runs
# them, as many side by side as there are cores, each from its seed corpus in
# Tests/Fuzz/corpus/<target> with its dictionary Tests/Fuzz/<target>.dict
# where there is one.
#
#   scripts/fuzz.sh [target|all] [seconds]   run each target that long (600)
#   scripts/fuzz.sh --coverage [target|all]  line coverage of the parsers
#                                            from the seeds and what runs found
#   scripts/fuzz.sh --replay [target|all]    each seed once (CI's stage)
#
# What a run finds is kept in build/fuzz/corpus/<target>; a crash, leak or
# hang stops the script with the input in build/fuzz/artifacts/<target>/.
# Such an input becomes a unit test and a seed before it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

coverage=0 replay=0
if [[ ${1:-} == --coverage ]]; then
  coverage=1
  shift
elif [[ ${1:-} == --replay ]]; then
  replay=1
  shift
fi
target=${1:-all}
seconds=${2:-600}
jobs=${FUZZ_BUILD_JOBS:-$(nproc)}

seeds=Tests/Fuzz/corpus
if [[ $target == all ]]; then
  targets=$(ls "$seeds")
elif [[ -d $seeds/$target ]]; then
  targets=$target
else
  echo "no fuzz target $target; targets: $(ls "$seeds" | tr '\n' ' ')" >&2
  exit 2
fi

# A tree of its own (build/fuzz, or build/fuzz-coverage for the report), or
# FUZZ_TREE: a clang tree its owner configured with -DTAVRA_FUZZ=ON (CI's
# AddressSanitizer tree, whose libraries the targets then share), in which
# only the targets are built.
build_tree() {
  local dir=$1 flags=$2
  if [[ -z ${FUZZ_TREE:-} ]]; then
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRA_WERROR=ON \
      -DTAVRA_TESTS=OFF -DTAVRA_FUZZ=ON -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" >/dev/null
  fi
  # shellcheck disable=SC2086
  cmake --build "$dir" -j "$jobs" --target $targets
}

if ((coverage)); then
  dir=build/fuzz-coverage
  build_tree "$dir" "-fprofile-instr-generate -fcoverage-mapping"
  for t in $targets; do
    rm -rf "$dir/profiles/$t" && mkdir -p "$dir/profiles/$t" build/fuzz/corpus/$t
    LLVM_PROFILE_FILE="$dir/profiles/$t/%p.profraw" "$dir/bin/$t" -runs=0 "$seeds/$t" build/fuzz/corpus/$t \
      >"$dir/profiles/$t.log" 2>&1
    llvm-profdata merge -sparse "$dir"/profiles/$t/*.profraw -o "$dir/profiles/$t.profdata"
    echo "== $t"
    llvm-cov report "$dir/bin/$t" -instr-profile="$dir/profiles/$t.profdata" \
      -ignore-filename-regex='/usr/|Tests/|Testing/' | sed -n '1,2p;/^TOTAL/p;/\.cpp/p'
  done
  echo "Line by line: llvm-cov show $dir/bin/<target> -instr-profile=$dir/profiles/<target>.profdata <source>"
  exit 0
fi

dir=${FUZZ_TREE:-build/fuzz}
build_tree "$dir" ""

# One target's run; its report is printed in one piece when it ends, as runs
# end in any order.
fuzz_one() {
  local t=$1 dict=()
  mkdir -p "$dir/corpus/$t" "$dir/artifacts/$t"
  if ((replay)); then
    if "$dir/bin/$t" -runs=0 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$dir/artifacts/$t/" "$seeds/$t" \
      >"$dir/$t.log" 2>&1; then
      echo "== $t: $(ls "$seeds/$t" | wc -l) seeds"
    else
      printf '== %s\n%s\n' "$t" "$(tail -60 "$dir/$t.log")"
      echo "$t failed on a seed; see $dir/$t.log" >&2
      return 1
    fi
    return 0
  fi
  [[ -f Tests/Fuzz/$t.dict ]] && dict=(-dict="Tests/Fuzz/$t.dict")
  # New inputs go to the first directory, the working corpus; the seeds stay
  # as they are. A run that hangs past its own limit is stopped from outside.
  if timeout $((seconds + 120)) "$dir/bin/$t" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/$t/" "$dir/corpus/$t" "$seeds/$t" >"$dir/$t.log" 2>&1; then
    printf '== %s for %ss\n%s\n' "$t" "$seconds" \
      "$(grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$dir/$t.log")"
  else
    printf '== %s for %ss\n%s\n' "$t" "$seconds" "$(tail -60 "$dir/$t.log")"
    echo "$t failed; see $dir/$t.log" >&2
    return 1
  fi
}

# A target runs on one core, so as many run side by side as there are cores
# (FUZZ_JOBS), each for the whole of its time. After a failure no further
# target starts; those running finish.
parallel=${FUZZ_JOBS:-$(nproc)}
running=0 failed=0
for t in $targets; do
  if ((running >= parallel)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  ((failed)) && break
  fuzz_one "$t" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
