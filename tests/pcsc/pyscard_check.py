"""pyscard, a PC/SC client we did not write, through the real pcscd against the virtual reader.

Usage: pyscard_check.py  (inside the test rig, with the virtual reader serving the simulator)
Exits 0 when every check holds; prints each failure otherwise.
"""
import sys

from smartcard.System import readers

failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


def transmit(connection, hex_apdu):
    data, sw1, sw2 = connection.transmit(list(bytes.fromhex(hex_apdu.replace(" ", ""))))
    return bytes(data).hex().upper(), f"{sw1:02X}{sw2:02X}"


names = [str(r) for r in readers()]
contactless = [r for r in readers() if str(r) == "javaTQ640 virtual reader 00 00"]
contact = [r for r in readers() if str(r) == "javaTQ640 virtual reader 00 01"]
check("readers", (len(contactless), len(contact)), (1, 1))
if failures:
    print("\n".join(failures + [f"readers seen: {names}"]))
    sys.exit(1)

memory = contactless[0].createConnection()
memory.connect()
check("storage-card ATR", bytes(memory.getATR()).hex().upper(),
      "3B8F8001804F0CA000000306030001000000006A")
check("UID", transmit(memory, "FF CA 00 00 00"), ("C25A197E", "9000"))
check("load key", transmit(memory, "FF 82 00 00 06 FF FF FF FF FF FF"), ("", "9000"))
check("load a wrong key", transmit(memory, "FF 82 00 01 06 01 02 03 04 05 06"), ("", "9000"))
check("wrong key", transmit(memory, "FF 86 00 00 05 01 00 04 60 01"), ("", "6300"))
check("authenticate", transmit(memory, "FF 86 00 00 05 01 00 04 60 00"), ("", "9000"))
check("write block 5", transmit(memory, "FF D6 00 05 10 " + "A5" * 16), ("", "9000"))
check("read block 5", transmit(memory, "FF B0 00 05 10"), ("A5" * 16, "9000"))
check("a sector not authenticated", transmit(memory, "FF B0 00 08 10"), ("", "6982"))
check("key number 1F", transmit(memory, "FF 82 00 1F 06 FF FF FF FF FF FF"), ("", "9000"))
check("authenticate with it", transmit(memory, "FF 86 00 00 05 01 00 08 60 1F"), ("", "9000"))
check("store 7", transmit(memory, "FF D7 00 09 05 00 00 00 00 07"), ("", "9000"))
check("Amendment 1's increment by 2", transmit(memory, "FF C2 00 03 0B A0 09 80 01 09 81 04 02 00 00 00 00"),
      ("C003009000", "9000"))
check("the value", transmit(memory, "FF B1 00 09 04"), ("00000009", "9000"))
memory.disconnect()

cpu = contact[0].createConnection()
cpu.connect()
check("CPU card ATR", bytes(cpu.getATR()).hex().upper(), "3B8A8001" + b"SIM-CPU-01".hex().upper() + "1B")
check("SELECT MF", transmit(cpu, "00 A4 00 0C 02 3F 00"), ("", "9000"))
check("SELECT EF 0001, its FCI waiting", transmit(cpu, "00 A4 00 00 02 00 01"), ("", "6113"))
check("GET RESPONSE", transmit(cpu, "00 C0 00 00 13"), ("6F 11 80 02 00 40 82 01 01 83 02 00 01 88 01 08 8A 01 05".replace(" ", ""), "9000"))
check("READ BINARY", transmit(cpu, "00 B0 00 00 0A"), (b"CARDHOLDER".hex().upper(), "9000"))
cpu.disconnect()

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("pyscard: every check holds")
