"""One table of CPU-card steps through pyscard and through the reader library, compared line by line.

Usage: reference_table.py PORT TABLE HARNESS
  PORT     vpcd's port for the reference card's reader (the rig's second vpcd reader)
  TABLE    the steps (reference-apdus.txt)
  HARNESS  cpu_apdu_harness, which runs them through lib/pcsc/libqorv32.so

Each run gets a fresh reference card (reference_card.py, vicc), since the table ends with the card
dying. pyscard is the reference. The answers must be the same byte for byte, except where the
library documents another outcome:
- a reply longer than 255 bytes is status 17 (its length travels in one byte);
- an answer that is no valid response (fewer than 2 bytes) is status 1 when the card has gone and
  16 when PC/SC still has it in the reader, where pyscard raises "Card returned no valid response";
- a card that has gone is status 1, where pyscard raises that the card was removed.
Exits 0 when every line agrees.
"""
import os
import subprocess
import sys
import tempfile
import time

from smartcard.Exceptions import CardConnectionException, NoCardException
from smartcard.System import readers
from smartcard.scard import SCARD_RESET_CARD

HERE = os.path.dirname(os.path.abspath(__file__))
READER = "reference card 00 00"


def steps(table):
    with open(table) as lines:
        for line in lines:
            step = line.split("#", 1)[0].strip()
            if step:
                yield step


def start_card(port):
    """The reference card connected to vpcd, and pcscd seeing it in the reader. What the card
    says goes to a file, which a pipe nobody reads would not take for long."""
    said = tempfile.TemporaryFile()
    card = subprocess.Popen([sys.executable, os.path.join(HERE, "reference_card.py"), str(port)],
                            stdout=subprocess.DEVNULL, stderr=said)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        reader = [r for r in readers() if str(r) == READER]
        if reader:
            connection = reader[0].createConnection()
            try:
                connection.connect()
                connection.disconnect()
                return card
            except (NoCardException, CardConnectionException):
                pass
        if card.poll() is not None:
            break
        time.sleep(0.1)
    card.kill()
    card.wait()
    said.seek(0)
    raise SystemExit("the reference card did not come into its reader: " + said.read().decode(errors="replace"))


def stop_card(card):
    if card.poll() is None:
        card.kill()
    card.wait()


def failure(error):
    text = str(error)
    if "no valid response" in text:
        return "no valid response"
    if isinstance(error, NoCardException) or "removed" in text or "No smart card" in text:
        return "no card (" + text + ")"
    return "failed (" + text + ")"


def through_pyscard(table):
    connection = [r for r in readers() if str(r) == READER][0].createConnection()
    connected = False
    lines = []
    for step in steps(table):
        if step.startswith("wait "):
            time.sleep(int(step[5:]) / 1000)
        elif step == "reset":
            try:
                if connected:
                    connection.reconnect(disposition=SCARD_RESET_CARD)
                else:
                    connection.connect()
                    connected = True
                lines.append("reset: ATR " + bytes(connection.getATR()).hex().upper())
            except (NoCardException, CardConnectionException) as error:
                lines.append("reset: " + failure(error))
        else:
            apdu = bytes.fromhex(step)
            try:
                data, sw1, sw2 = connection.transmit(list(apdu))
                lines.append("> %s: %s%02X%02X" % (apdu.hex().upper(), bytes(data).hex().upper(), sw1, sw2))
            except (NoCardException, CardConnectionException) as error:
                lines.append("> %s: %s" % (apdu.hex().upper(), failure(error)))
    return lines


def through_the_library(table, harness):
    environment = dict(os.environ, QORV_PCSC_CPU_READER=READER)
    environment.pop("QORV_PCSC_READER", None)
    run = subprocess.run([harness, table], env=environment, capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        raise SystemExit("the harness failed (%d): %s" % (run.returncode, run.stderr))
    return run.stdout.splitlines()


def agree(pyscard, ours):
    """Whether two lines agree; and, when they do by a documented rule, which."""
    if pyscard == ours:
        return True, ""
    step, _, theirs = pyscard.partition(": ")
    our_step, _, mine = ours.partition(": ")
    if step != our_step:
        return False, ""
    if mine == "status 17" and all(c in "0123456789ABCDEF" for c in theirs) and len(theirs) // 2 > 255:
        return True, "the documented limit: over 255 bytes is 17"
    if theirs == "no valid response" and mine in ("status 1", "status 16"):
        return True, "no valid response: 1 with the card gone, 16 with it still in the reader"
    if theirs.startswith("no card") and mine == "status 1":
        return True, "the card has gone: 1"
    return False, ""


def main():
    port, table, harness = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    card = start_card(port)
    try:
        pyscard = through_pyscard(table)
    finally:
        stop_card(card)
    card = start_card(port)
    try:
        ours = through_the_library(table, harness)
    finally:
        stop_card(card)
    differences = 0
    for i in range(max(len(pyscard), len(ours))):
        theirs = pyscard[i] if i < len(pyscard) else "(nothing)"
        mine = ours[i] if i < len(ours) else "(nothing)"
        same, rule = agree(theirs, mine)
        if not same:
            differences += 1
            print("!! pyscard %s\n   library %s" % (theirs, mine))
        elif rule:
            print("~  pyscard %s\n   library %s  (%s)" % (theirs[:120], mine, rule))
        else:
            print("   " + theirs[:140])
    print("%d steps, %d differences" % (len(pyscard), differences))
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
