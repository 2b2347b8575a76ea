#!/usr/bin/env bash
# Builds the tests in a sanitizer tree of their own and runs them there.
#   scripts/sanitize.sh asan [suite...]   build-asan: AddressSanitizer and UBSan
#   scripts/sanitize.sh tsan [suite...]   build-tsan: ThreadSanitizer
# A suite is a test binary, optionally with a pattern of test names after a
# colon: "net_tests", "net_tests:^HttpClient". Without suites each kind runs
# its own list (below). JOBS (default 6) bounds the build and the test runs.
# Exits non-zero when a test fails or a sanitizer reports.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; }

kind=${1:-}
[ $# -gt 0 ] && shift
case "$kind" in
  asan)
    # UBSan's default set leaves out float-cast-overflow: a venue's number
    # cast to an integer out of range is exactly what the readers must not do.
    flags="-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer"
    # Memory faults show where bytes from outside are parsed and kept:
    # streams, the network layer, keys, feeds, the open-order and position
    # readers, the spot and Borvex readers, the scripts' files and the drawn
    # screens.
    defaults=(stream_tests net_tests dial_tests keys_tests feed_tests 'trade_tests:^(OpenOrder|OrderRows|Position)' ui_tests
              spot_tests borvex_tests scripts_tests
              'app_tests:^(TradingScreen|ConnectionWindows|ClickRoad|SettingsWindowOnScreen)')
    ;;
  tsan)
    flags="-fsanitize=thread -Wno-tsan"  # the fence warning: see tests/tsan.supp
    # The code where several threads meet: the feed control and its runner,
    # the runtime and dial, the HTTP client, the vault, the streams, the
    # scripts' threads and their queues.
    defaults=(feed_tests dial_tests 'net_tests:^(HttpClient|WsConnect|WsStream|Socks5|HttpTunnel|Dial)'
              'keys_tests:^KeyVault' stream_tests scripts_tests 'ui_tests:^(ScriptStart|ScriptQueue|ScriptStop|BorvexScripts)')
    ;;
  *) usage >&2; exit 2 ;;
esac
suites=("$@")
[ ${#suites[@]} -eq 0 ] && suites=("${defaults[@]}")
jobs=${JOBS:-6}
dir="build-$kind"

command -v ccache >/dev/null || echo "sanitize: ccache not found; every build starts from nothing" >&2
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null

targets=()
[ "$kind" = asan ] && targets+=(keep_loaded)
for s in "${suites[@]}"; do
  t=${s%%:*}
  [[ " ${targets[*]} " == *" $t "* ]] || targets+=("$t")
done
cmake --build "$dir" -j "$jobs" --target "${targets[@]}"

# Reports go to the test's output; a report fails its test. Preloaded
# libraries (keep_loaded here, dial_tests' getaddrinfo shim) come ahead of the
# ASan runtime, which ASan would otherwise refuse.
[ "$kind" = asan ] && export LD_PRELOAD="$PWD/$dir/tests/libkeep_loaded.so"
export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1:abort_on_error=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="suppressions=$PWD/tests/ubsan.supp:print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:second_deadlock_stack=1:history_size=4${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

status=0
for s in "${suites[@]}"; do
  bin=${s%%:*}
  pattern=""
  [[ "$s" == *:* ]] && pattern=${s#*:}
  echo "sanitize: $kind $bin${pattern:+ ($pattern)}"
  args=(--test-dir "$dir" -L "^${bin}\$" --output-on-failure -j "$jobs" --timeout 600)
  [ -n "$pattern" ] && args+=(-R "$pattern")
  ctest "${args[@]}" || status=1
done
exit $status
