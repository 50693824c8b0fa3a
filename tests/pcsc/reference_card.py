"""vsmartcard's vicc as a reference ISO 7816-4 card, written by others, in the PC/SC test rig.

Usage: reference_card.py PORT  (connects to vpcd on 127.0.0.1:PORT and serves until vpcd goes)

Debian's package needs three things that this launcher gives it, all in memory, leaving the
installed files as they are:
- its modules are installed under /usr/lib/python3/site-packages/virtualsmartcard, which is not
  on Debian's sys.path;
- it imports PyCrypto's `Crypto` without declaring it; python3-pycryptodome provides the same
  API as `Cryptodome`, which is aliased here;
- TLVutils.pack ends with b"".join() over a bytes object, a TypeError, so every SELECT that
  returns an FCI fails; the corrected function returns the bytes it built.

The card is vicc's own ISO 7816-4 card with extended length, holding in its MF:
EF 0101 (short identifier 1): 40 bytes of text; EF 0102: 300 bytes 00..FF 00..2B (long and
extended replies); DF 1000 named F0 52 45 46 43 41 52 44 holding EF 1001: 8 bytes. A command
with the proprietary class 80 and INS DE makes the card die in the middle of it: the connection
to vpcd ends without an answer, as a card torn away during a command.
"""
import importlib
import importlib.abc
import importlib.util
import logging
import os
import sys

sys.path.insert(0, "/usr/lib/python3/site-packages/virtualsmartcard")


class CryptoAlias(importlib.abc.MetaPathFinder, importlib.abc.Loader):
    """Imports of Crypto and Crypto.X give Cryptodome and Cryptodome.X."""

    def find_spec(self, fullname, path, target=None):
        if fullname == "Crypto" or fullname.startswith("Crypto."):
            return importlib.util.spec_from_loader(fullname, self, is_package=True)
        return None

    def create_module(self, spec):
        return importlib.import_module("Cryptodome" + spec.name[len("Crypto"):])

    def exec_module(self, module):
        pass


sys.meta_path.insert(0, CryptoAlias())

from virtualsmartcard import TLVutils  # noqa: E402
from virtualsmartcard.utils import inttostring  # noqa: E402


def pack(tlv_data, recalculate_length=False):
    """TLVutils.pack as it was meant: the same encoding, returning the bytes built."""
    result = b""
    for data in tlv_data:
        tag, length, value = data[:3]
        if tag in (0xff, 0x00):
            result += inttostring(tag)
            continue
        if not isinstance(value, bytes):
            value = pack(value, recalculate_length)
        if recalculate_length:
            length = len(value)
        encoded_tag = b""
        while tag > 0:
            encoded_tag = inttostring(tag & 0xff) + encoded_tag
            tag >>= 8
        if length < 0x7F:
            encoded_length = inttostring(length)
        else:
            encoded_length = b""
            while length > 0:
                encoded_length = inttostring(length & 0xff) + encoded_length
                length >>= 8
            encoded_length = inttostring(0x80 | len(encoded_length)) + encoded_length
        result += encoded_tag + encoded_length + value
    return result


TLVutils.pack = pack

from virtualsmartcard.SmartcardFilesystem import DF, TransparentStructureEF  # noqa: E402
from virtualsmartcard.VirtualSmartcard import Iso7816OS, VirtualICC  # noqa: E402


def build_files(mf):
    mf.append(TransparentStructureEF(parent=mf, fid=0x0101, shortfid=1,
                                     data=b"REFERENCE CARD, ISO 7816-4, BY OTHERS..."))
    mf.append(TransparentStructureEF(parent=mf, fid=0x0102, data=bytes(range(256)) + bytes(range(44))))
    application = DF(parent=mf, fid=0x1000, dfname=b"\xF0REFCARD")
    application.append(TransparentStructureEF(parent=application, fid=0x1001, data=b"\x01\x02\x03\x04\x05\x06\x07\x08"))
    mf.append(application)


def main():
    port = int(sys.argv[1])
    card = VirtualICC(None, "iso7816", "127.0.0.1", port, logginglevel=logging.WARNING)
    os_ = Iso7816OS(card.os.mf, card.os.SAM, extended_length=True)
    build_files(os_.mf)
    execute = os_.execute

    def execute_or_die(message):
        if len(message) >= 2 and message[0] == 0x80 and message[1] == 0xDE:
            card.sock.close()
            os._exit(0)
        return execute(message)

    os_.execute = execute_or_die
    card.os = os_
    card.run()


if __name__ == "__main__":
    main()
