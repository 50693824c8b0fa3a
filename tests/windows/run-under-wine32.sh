#!/bin/sh
# Runs 32-bit Windows programs under 32-bit Wine, run whole under qemu-i386 (this kernel runs no
# 32-bit code itself, so plain `wine` fails), one after another in one Wine session that this
# script owns and ends. Ends with a line "N passed, N failed".
#
# Usage: run-under-wine32.sh ROUTE FOLDER STEP...
#   ROUTE   a folder of the build tree that holds Wine's side of the route, each part made once:
#           lib/wine/ the 32-bit loader (a copy, wine.bin) and the `wine` script that runs it
#           under qemu-i386, with links to Wine's libraries, data and server, since Wine starts
#           its helpers from the loader's folder by the name it was called by; home/ (Wine's
#           HOME); prefix/ (made whole: in prefix.new, renamed once wineboot has finished)
#   FOLDER  the programs' working folder
#   STEP    a program in FOLDER and its arguments, as one word split at spaces; it passes when it
#           exits 0 within WINE32_STEP_SECONDS (default 120)
#
# Everything runs in namespaces of its own: a private /tmp, where Wine keeps its server's socket
# (so that none is left in the shared one, and nothing another user put there is used), and a
# PID namespace, so that when this script ends, every process of the session ends with it: the
# server, the helper services and any debugger a crash started, whatever state they are in.
set -u
if [ "${WINE32_INSIDE:-}" != 1 ]; then
  export WINE32_INSIDE=1
  user=
  [ "$(id -u)" -eq 0 ] || user="--user --map-root-user"
  # shellcheck disable=SC2086
  exec unshare $user --mount --pid --fork --kill-child --mount-proc --propagation private \
    sh "$0" "$@"
fi
route=$1 folder=$2
shift 2
# The private /tmp hides the shared one, and with it a build tree that lies in it (a clone in
# /tmp): that tree's top folder is bound back at its place, reached through a descriptor of the
# shared /tmp opened before it was covered (as written: mount would resolve it to the new /tmp).
exec 9</tmp
mount -t tmpfs -o mode=1777 tmpfs /tmp || { echo "wine32: cannot mount a private /tmp" >&2; exit 1; }
for path in "$route" "$folder"; do
  case $path in
    /tmp/?*)
      top=${path#/tmp/}
      top=${top%%/*}
      if [ ! -d "/tmp/$top" ]; then
        mkdir "/tmp/$top" && mount --no-canonicalize --bind "/proc/self/fd/9/$top" "/tmp/$top" ||
          { echo "wine32: cannot reach /tmp/$top under the private /tmp" >&2; exit 1; }
      fi ;;
  esac
done
exec 9<&-
ulimit -c 0  # qemu dumps no core for the helpers that crash under it
step_seconds=${WINE32_STEP_SECONDS:-120}

# The loader's tree, written whole: built beside its final place and renamed into it.
if [ ! -x "$route/lib/wine/wine" ]; then
  [ -x /usr/lib/wine/wine ] || { echo "wine32: 32-bit Wine is not installed (wine32:i386)" >&2; exit 1; }
  mkdir -p "$route"
  rm -rf "$route/lib.new"
  mkdir -p "$route/lib.new/wine" "$route/share"
  cp /usr/lib/wine/wine "$route/lib.new/wine/wine.bin"
  ln -s /usr/lib/wine/wineserver "$route/lib.new/wine/wineserver"
  ln -s /usr/lib/i386-linux-gnu "$route/lib.new/i386-linux-gnu"
  ln -sfn /usr/share/wine "$route/share/wine"
  # -0 gives the loader this script's path as its own name, so the helpers it starts come back
  # here and run under qemu-i386 too; -R leaves the top of the 32-bit space to Wine.
  cat >"$route/lib.new/wine/wine" <<'SCRIPT'
#!/bin/sh
here=$(cd "$(dirname "$0")" && pwd)
WINELOADERNOEXEC=1 exec qemu-i386 -R 0x7fff0000 -L / -0 "$here/wine" "$here/wine.bin" "$@"
SCRIPT
  chmod +x "$route/lib.new/wine/wine"
  rm -rf "$route/lib"
  mv "$route/lib.new" "$route/lib"
fi
wine=$route/lib/wine/wine
wineserver=$route/lib/wine/wineserver

mkdir -p "$route/home"
export HOME="$route/home" WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
unset DISPLAY WAYLAND_DISPLAY
# No .NET or Gecko installers and no desktop menu entries while the prefix is made; with
# winedbg.exe disabled a program that crashes is ended, where winedbg --auto can hang under qemu
# (it held a prefix's making for good once in ten tries).
overrides="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
# Then the programs run without Wine's boot: with wineboot.exe disabled no helper service is
# started (under qemu they take half a minute to start and now and then crash).
run_overrides="$overrides;wineboot.exe=d"

server=
finish() {  # ends every Wine process of the server and the server, which writes the registry
  [ -n "$server" ] || return 0
  "$wineserver" -k 2>/dev/null
  for _ in $(seq 1 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  server=
}
trap finish EXIT
start_server() {  # our own server for the prefix, so that the session is ours to end
  "$wineserver" -f -p &
  server=$!
}

log=$(mktemp)
# run SECONDS PROGRAM ARGUMENT...: runs one program under Wine in FOLDER within the time.
run() {
  seconds=$1
  shift
  (cd "$folder" && timeout -k 5 "$seconds" "$wine" "$@") >"$log" 2>&1
}

passed=0 failed=0
# The prefix, made whole by Wine's own wineboot, once per build folder; Wine's helpers crash now
# and then under qemu, so a making that fails is tried again. A making takes under a minute on a
# quiet machine and under three on a loaded one, but about one in twelve stalls for five minutes
# before it finishes: one that has not finished in two and a half minutes is ended and begun afresh.
attempt=0
while [ ! -d "$route/prefix" ] && [ "$attempt" -lt 3 ]; do
  attempt=$((attempt + 1))
  echo "wine32: making the prefix $route/prefix"
  began=$(date +%s)
  rm -rf "$route/prefix.new"
  mkdir -p "$route/prefix.new"
  export WINEPREFIX="$route/prefix.new" WINEDLLOVERRIDES="$overrides"
  start_server
  run 150 wineboot -i
  status=$?
  finish
  crashes=$(grep -c 'uncaught target signal' "$log")
  if [ "$status" -eq 0 ] && [ -f "$WINEPREFIX/system.reg" ]; then
    mv "$WINEPREFIX" "$route/prefix"
    echo "wine32: prefix made in $(($(date +%s) - began)) s ($crashes helpers crashed under qemu)"
  else
    cat "$log"
    echo "wine32: making the prefix failed: wineboot -i exit status $status"
  fi
done
[ -d "$route/prefix" ] || { echo "FAIL making the prefix"; failed=1; }

if [ "$failed" -eq 0 ]; then
  export WINEPREFIX="$route/prefix" WINEDLLOVERRIDES="$run_overrides"
  start_server
  for step in "$@"; do
    # shellcheck disable=SC2086
    set -- $step
    began=$(date +%s)
    run "$step_seconds" "$@"
    status=$?
    cat "$log"
    if [ "$status" -eq 0 ]; then
      passed=$((passed + 1))
      echo "PASS $step ($(($(date +%s) - began)) s)"
    else
      failed=$((failed + 1))
      [ "$status" -eq 124 ] && echo "(stopped after $step_seconds s)"
      echo "FAIL $step: exit status $status ($(($(date +%s) - began)) s)"
    fi
  done
  finish
fi
rm -f "$log"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
