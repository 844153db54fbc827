#!/usr/bin/env bash
# Installs what is missing (Debian), builds Quillmere and lays it out with the
# folders it looks for in reading/ (or $QUILLMERE_HOME), as an installed copy;
# then starts the reader there ("run") or runs the tests ("test").
set -euo pipefail

mode=${1:-run}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLMERE_BUILD_DIR:-$here/build}
jobs=$(nproc 2>/dev/null || echo 2)

# Qt 5.15 and Qt 6: the program builds with either (QUILLMERE_QT_MAJOR=5 or
# 6; Qt 5 where both are installed), and the tests run under both.
# The fonts: DejaVu for Latin, Greek and Cyrillic books, WenQuanYi Micro Hei
# for Chinese and Japanese ones, which would show boxes without it.
packages=(cmake make g++ pkg-config qtbase5-dev qtbase5-dev-tools qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
          libuchardet-dev libsqlite3-dev libbenchmark-dev fonts-dejavu-core fonts-wqy-microhei
          qtkeychain-qt5-dev qtkeychain-qt6-dev)
if [ "$mode" = test ]; then
  # sqlite3: the tests read the visit database with the command-line tool too.
  # lighttpd with mod_webdav is the sync's WebDAV server in the tests, and
  # openssl makes the certificate of the TLS server they do not trust.
  # faketime moves the clock a day on for the end-to-end run's second day.
  packages+=(xvfb xdotool x11-utils openbox wmctrl sqlite3 lighttpd lighttpd-mod-webdav openssl faketime)
fi

# shellcheck source=packages.sh
source "$here/scripts/packages.sh"
install_missing_packages "${packages[@]}"

# Warnings stay warnings on your machine (a newer compiler may find new
# ones); CI sets QUILLMERE_WERROR=ON to turn them into errors.
werror=${QUILLMERE_WERROR:-OFF}

cmake -S "$here" -B "$build" -DQUILLMERE_WERROR="$werror" ${QUILLMERE_QT_MAJOR:+-DQUILLMERE_QT_MAJOR="$QUILLMERE_QT_MAJOR"}
if [ "$mode" = run ]; then
  cmake --build "$build" -j"$jobs" --target quillmere
else
  cmake --build "$build" -j"$jobs"
fi

# The reader finds "books", "stats" and "notes" by walking up from its
# executable, so it runs from a copy laid out as an installed one, apart from
# the build tree. Files already there are kept.
home=${QUILLMERE_HOME:-$here/reading}
# shellcheck source=layout.sh
source "$here/scripts/layout.sh"
quillmere_lay_out "$build" "$home"

case "$mode" in
  run)
    exec "$(quillmere_program_in "$home")"
    ;;
  test)
    ctest --test-dir "$build" --output-on-failure -j"$jobs"
    # The same suite, the end-to-end run included, built with the other Qt:
    # Qt 6 beside the default Qt 5 (or Qt 5 beside a chosen Qt 6).
    other=6
    [ "$(sed -n 's/^QUILLMERE_QT_USED:INTERNAL=//p' "$build/CMakeCache.txt")" = 6 ] && other=5
    second="$build-qt$other"
    # The benchmarks are built with the first version only: they are run by
    # hand, and leaving them out keeps the whole run well within the hour.
    cmake -S "$here" -B "$second" -DQUILLMERE_WERROR="$werror" -DQUILLMERE_QT_MAJOR="$other" -DQUILLMERE_BUILD_BENCH=OFF
    cmake --build "$second" -j"$jobs"
    ctest --test-dir "$second" --output-on-failure -j"$jobs"
    # Every reader of outside data under libFuzzer, a short budget each.
    FUZZ_SECONDS=${FUZZ_SECONDS:-30} bash "$here/scripts/fuzz.sh"
    # The same tests once more under AddressSanitizer and UBSan.
    asan="$build-asan"
    cmake -S "$here" -B "$asan" -DQUILLMERE_WERROR="$werror" -DQUILLMERE_SANITIZE=ON -DQUILLMERE_BUILD_BENCH=OFF \
      -DCMAKE_BUILD_TYPE=Debug
    cmake --build "$asan" -j"$jobs"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir "$asan" --output-on-failure -j"$jobs"
    ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac
