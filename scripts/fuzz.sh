#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a folder of their own and runs
# each for FUZZ_SECONDS (default 60), starting from its seed corpus, with a
# fixed random seed (FUZZ_SEED, default 1) so that CI runs repeat; any
# crash, hang, leak or sanitizer report fails the script; the input that
# caused it is left in the artifacts folder.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLMERE_FUZZ_BUILD_DIR:-$here/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc 2>/dev/null || echo 2)
targets=(librarydb stat journal rating bookindex encodings booksearch history notes davxml bookmarks notesmerge
         ratingmerge serverstats encodingchoices)

# clang with its sanitizer and libFuzzer runtimes (Debian packages), unless
# a clang with the libFuzzer runtime is there already.
# shellcheck source=packages.sh
source "$here/scripts/packages.sh"
if ! { command -v clang++ >/dev/null && [ -e "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]; }; then
  install_missing_packages clang libclang-rt-dev
fi

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DQUILLMERE_FUZZ=ON -DQUILLMERE_WERROR="${QUILLMERE_WERROR:-OFF}" \
  -DQUILLMERE_BUILD_TESTS=OFF -DQUILLMERE_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/fuzz_}"

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
failed=()
for target in "${targets[@]}"; do
  # The seeds stay as they are; what the run finds goes to a scratch corpus.
  work="$build/fuzz-corpus/$target"
  mkdir -p "$work"
  echo "== fuzz_$target for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
       UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       "$build/fuzz/fuzz_$target" "$work" "$here/fuzz/corpus/$target" \
         -max_total_time="$seconds" -seed="${FUZZ_SEED:-1}" -timeout=20 -rss_limit_mb=2048 -max_len=262144 \
         -artifact_prefix="$artifacts/$target-" -print_final_stats=1 2>"$build/fuzz-$target.log"; then
    failed+=("$target")
    tail -n 60 "$build/fuzz-$target.log" >&2
  fi
  grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$build/fuzz-$target.log" || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failures in ${failed[*]}; inputs in $artifacts" >&2
  exit 1
fi
echo "fuzz: all targets ran ${seconds}s each without a report"
