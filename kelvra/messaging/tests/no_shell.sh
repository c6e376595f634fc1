#!/bin/sh
# Starts targets under strace and judges from its record of every execve
# that the targets were started directly: no shell ran on the way.
# Arguments: the test binary, strace.
set -u
test_binary=$1
strace=$2
record=$(mktemp)
trap 'rm -f "$record"' EXIT
# The leak checker of a sanitizer build cannot run under ptrace.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$strace" -f -e trace=execve -o "$record" "$test_binary" \
  --gtest_filter=Launching.TargetsGetTheirWordsLiterallyWithoutAShell >/dev/null 2>&1 || {
  echo "the launching test failed under strace"
  exit 1
}
# Only successful execs count; python3 is the targets' own interpreter.
if grep 'execve(' "$record" | grep ' = 0$' | grep -E 'execve\("[^"]*/(sh|bash|dash|zsh|ksh|busybox)"'; then
  echo "a shell was started"
  exit 1
fi
started=$(grep 'execve(' "$record" | grep ' = 0$' | grep -c '/argvtarget"')
if [ "$started" -lt 3 ]; then
  echo "the targets were not started ($started execs)"
  exit 1
fi
echo "no shell among $(grep -c 'execve(' "$record") execs; $started target starts"
