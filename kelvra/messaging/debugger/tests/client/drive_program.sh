#!/bin/sh
# Starts the real program (offscreen Qt, the script layer on) and drives its
# script debugger back end from outside with the test debugger.
# usage: drive_program.sh PROGRAM PYTHON3
set -u
program=$1
python=$2
here=$(dirname "$0")
root=$(mktemp -d "${KELVRA_TEST_TMP:-/tmp}/debug-program-XXXXXX")
# The script layer starts only with the token beside the program: a link of
# the program in a folder of its own keeps the token away from other tests.
mkdir -p "$root/bin"
ln "$program" "$root/bin/kelvra" 2>/dev/null || cp "$program" "$root/bin/kelvra"
: > "$root/bin/TestScriptToken.txt"
export KELVRA_PREFS_DIR="$root/prefs" KELVRA_RUNTIME_DIR="$root/run" KELVRA_CACHE_DIR="$root/cache"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
"$root/bin/kelvra" > "$root/program.log" 2>&1 &
pid=$!
hive="$root/prefs/registry/HKEY_CURRENT_USER.reg"
tries=0
while [ ! -f "$hive" ] && [ $tries -lt 300 ]; do sleep 0.1; tries=$((tries + 1)); done
status=0
# Header-form notifications first: an XML "connect" (in basics) switches them
# to XML for the rest of the program's life.
"$python" "$here/debug_client.py" "$root/run" "$hive" session "$root/session.js" program || status=1
"$python" "$here/debug_client.py" "$root/run" "$hive" errors || status=1
"$python" "$here/debug_client.py" "$root/run" "$hive" endless || status=1
mkfifo "$root/fifo"
"$python" "$here/debug_client.py" "$root/run" "$hive" hostile "$root/fifo" || status=1
# The program's scripts folder is its own folder + "/scripts".
scripts="$root/bin/scripts"
mkdir -p "$scripts/sub" "$scripts/a,b"
printf 2 > "$scripts/two.jsx"
printf "'%s'" "$scripts" > "$scripts/one.js"
printf 'not a script' > "$scripts/notes.txt"
printf "'caf\351'" > "$root/latin1.js"
mkdir -p "$root/included"
printf '#include "part.jsxinc"\npart + 1' > "$root/included/main.js"
printf 'var part = 41;' > "$root/included/part.jsxinc"
"$python" "$here/debug_client.py" "$root/run" "$hive" tables "$scripts" "$root/latin1.js" "$root/included" || status=1
# A debugger that quits while its endless Eval runs at a break: the next one
# finds the program free again.
"$python" "$here/debug_client.py" "$root/run" "$hive" quitineval || status=1
"$python" "$here/debug_client.py" "$root/run" "$hive" afterquit || status=1
"$python" "$here/debug_client.py" "$root/run" "$hive" basics || status=1
kill "$pid" 2>/dev/null
sleep 2
kill -9 "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ $status -eq 0 ] || tail -20 "$root/program.log"
rm -rf "$root"
exit $status
