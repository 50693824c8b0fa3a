# Sourced by the scripts run inside the PC/SC test rig: serves the simulated reader, its field
# holding both cards, to the rig's pcscd with the tool's pcsc command. Sets work (a private
# folder removed on exit, the virtual reader's log in it) and field (the field file).
# Usage: serve_virtual_reader JAVA JAR CHANNEL
serve_virtual_reader() {
  work=$(mktemp -d)
  field=$work/field
  echo card >"$field"
  start_virtual_reader "$@"
  trap 'kill $reader_pid 2>/dev/null; wait $reader_pid 2>/dev/null; rm -rf "$work"' EXIT
}

# Starts the virtual reader; its log goes on in the same file. Sets reader_pid.
# Usage: start_virtual_reader JAVA JAR CHANNEL
start_virtual_reader() {
  QORV_SIM_FIELD_FILE=$field "$1" -jar "$2" pcsc --vpcd "127.0.0.1:$3" >>"$work/virtual-reader.log" 2>&1 &
  reader_pid=$!
}

# Ends the virtual reader, by its PID: start_virtual_reader then serves its cards as delivered,
# for a test that needs them so after others wrote to them.
end_virtual_reader() {
  kill "$reader_pid" 2>/dev/null
  wait "$reader_pid" 2>/dev/null
  echo "--- ended, to be served again" >>"$work/virtual-reader.log"
}
