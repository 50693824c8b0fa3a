#!/bin/sh
# A private PC/SC stack for the tests: runs COMMAND inside a mount and network namespace of its
# own (as root), where a pcscd started in the foreground serves two vpcd readers on channels of
# their own, so that it never meets a pcscd of the machine: "javaTQ640 virtual reader", whose two
# slots listen on 127.0.0.1:CHANNEL and CHANNEL+1 (the virtual reader's), and "reference card",
# whose slots listen on CHANNEL+2 and CHANNEL+3 (the reference card's, reference_card.py). pcscd
# is started, and ended, by its PID.
# Usage: rig.sh CHANNEL COMMAND [ARGUMENT...]
# COMMAND runs with PCSC_RIG_LOG naming pcscd's log, PCSC_RIG_CONFIG its reader configuration
# and PCSC_RIG_PIDFILE the file holding its PID (a command that restarts pcscd updates it).
set -eu
if [ "${PCSC_RIG_INSIDE:-}" != 1 ]; then
  export PCSC_RIG_INSIDE=1
  exec unshare --mount --net --propagation private sh "$0" "$@"
fi
channel=$1
shift
driver=$(ls /usr/lib/pcsc/drivers/serial/libifdvpcd.so* 2>/dev/null | head -n 1)
[ -n "$driver" ] || { echo "rig: the vpcd driver is not installed (vsmartcard-vpcd)" >&2; exit 1; }
work=$(mktemp -d)
mkdir -p /run/pcscd
mount -t tmpfs -o mode=0755 tmpfs /run/pcscd
ip link set lo up
mkdir "$work/reader.conf.d"
# The second reader loads the driver from a copy of its own: one instance of vpcd keeps its slots
# in one table for all its readers, so two readers of one instance would share their cards.
cp "$driver" "$work/libifdvpcd-reference.so"
cat >"$work/reader.conf.d/vpcd" <<CONF
FRIENDLYNAME "javaTQ640 virtual reader"
DEVICENAME   /dev/null:$channel
LIBPATH      $driver
CHANNELID    $channel

FRIENDLYNAME "reference card"
DEVICENAME   /dev/null:$((channel + 2))
LIBPATH      $work/libifdvpcd-reference.so
CHANNELID    $((channel + 2))
CONF
export PCSC_RIG_LOG="$work/pcscd.log" PCSC_RIG_CONFIG="$work/reader.conf.d" PCSC_RIG_PIDFILE="$work/pcscd.pid"
pcscd --foreground --config "$PCSC_RIG_CONFIG" --info >"$PCSC_RIG_LOG" 2>&1 &
echo $! >"$PCSC_RIG_PIDFILE"
cleanup() {
  kill "$(cat "$PCSC_RIG_PIDFILE")" 2>/dev/null || true
  for _ in $(seq 1 50); do
    kill -0 "$(cat "$PCSC_RIG_PIDFILE")" 2>/dev/null || break
    sleep 0.1
  done
  umount /run/pcscd 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# pcscd is ready once its socket exists.
for _ in $(seq 1 100); do
  [ -S /run/pcscd/pcscd.comm ] && break
  sleep 0.1
done
[ -S /run/pcscd/pcscd.comm ] || { echo "rig: pcscd did not start:" >&2; cat "$PCSC_RIG_LOG" >&2; exit 1; }
status=0
"$@" || status=$?
exit "$status"
