package pcsc;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.List;
import javax.smartcardio.Card;
import javax.smartcardio.CardChannel;
import javax.smartcardio.CardException;
import javax.smartcardio.CardTerminal;
import javax.smartcardio.CommandAPDU;
import javax.smartcardio.ResponseAPDU;
import javax.smartcardio.TerminalFactory;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import static qorv.testing.HexBytes.bytes;

/**
 * The JDK's own "PC/SC" provider, through the real pcscd, against the virtual reader serving
 * the simulator: a reference we did not write. Runs inside the PC/SC test rig.
 */
class JdkProviderTest {
    static CardTerminal contactless;
    static CardTerminal contact;

    @BeforeAll
    static void findTheSlots() throws Exception {
        List<CardTerminal> terminals = TerminalFactory.getInstance("PC/SC", null).terminals().list();
        for (CardTerminal terminal : terminals) {
            String name = terminal.getName();
            if (name.equals("javaTQ640 virtual reader 00 00")) {
                contactless = terminal;
            } else if (name.equals("javaTQ640 virtual reader 00 01")) {
                contact = terminal;
            }
        }
        assertTrue(contactless != null && contact != null, "both slots are listed: " + terminals);
    }

    static ResponseAPDU send(CardChannel channel, String apdu) throws Exception {
        return channel.transmit(new CommandAPDU(bytes(apdu)));
    }

    static void field(String word) throws Exception {
        Files.write(Paths.get(System.getProperty("test.field")), (word + "\n").getBytes(StandardCharsets.US_ASCII));
    }

    @Test
    void theMemoryCardAsAStorageCard() throws Exception {
        assertTrue(contactless.waitForCardPresent(15_000));
        Card card = contactless.connect("*");
        try {
            assertArrayEquals(bytes("3B8F8001804F0CA000000306030001000000006A"), card.getATR().getBytes());
            CardChannel channel = card.getBasicChannel();
            ResponseAPDU uid = send(channel, "FF CA 00 00 00");
            assertEquals(0x9000, uid.getSW());
            assertArrayEquals(bytes("C25A197E"), uid.getData());
            assertEquals(0x9000, send(channel, "FF 82 00 00 06 FF FF FF FF FF FF").getSW());
            assertEquals(0x9000, send(channel, "FF 82 00 01 06 01 02 03 04 05 06").getSW());
            assertEquals(0x6300, send(channel, "FF 86 00 00 05 01 00 08 60 01").getSW(), "a wrong key");
            assertEquals(0x9000, send(channel, "FF 86 00 00 05 01 00 08 60 00").getSW());
            assertEquals(0x9000, send(channel, "FF D6 00 09 10 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF").getSW());
            ResponseAPDU block = send(channel, "FF B0 00 09 10");
            assertEquals(0x9000, block.getSW());
            assertArrayEquals(bytes("00112233445566778899AABBCCDDEEFF"), block.getData());
        } finally {
            card.disconnect(false);
        }
    }

    @Test
    void theCpuCardAsItIs() throws Exception {
        assertTrue(contact.waitForCardPresent(15_000));
        Card card = contact.connect("*");
        try {
            assertEquals(0x3B, card.getATR().getBytes()[0] & 0xFF);
            CardChannel channel = card.getBasicChannel();
            assertEquals(0x9000, send(channel, "00 A4 00 0C 02 3F 00").getSW());
            assertEquals(0x9000, send(channel, "00 A4 00 00 02 00 01").getSW());
            ResponseAPDU read = send(channel, "00 B0 00 00 0A");
            assertEquals(0x9000, read.getSW());
            assertEquals("CARDHOLDER", new String(read.getData(), StandardCharsets.US_ASCII));
            ResponseAPDU byShortId = send(channel, "00 B0 81 00 0A");
            assertEquals("CARDHOLDER", new String(byShortId.getData(), StandardCharsets.US_ASCII));
        } finally {
            card.disconnect(true);
        }
    }

    @Test
    void aCardTakenOutAndPutBackIsSeen() throws Exception {
        assertTrue(contactless.waitForCardPresent(10_000));
        field("empty");
        try {
            assertTrue(contactless.waitForCardAbsent(15_000), "the card left the contactless slot");
            assertTrue(contact.waitForCardAbsent(15_000), "and the contact slot");
        } finally {
            field("card");
        }
        assertTrue(contactless.waitForCardPresent(15_000), "the card came back");
        assertTrue(contact.waitForCardPresent(15_000), "to both slots");
        Card card = contactless.connect("*");
        try {
            assertEquals(0x9000, send(card.getBasicChannel(), "FF CA 00 00 00").getSW());
        } finally {
            card.disconnect(false);
        }
    }

    /**
     * The JDK's own manual test of a removal, through pcscd, on each slot while the other keeps
     * its card powered: the virtual reader notices a powered card leave without disturbing the
     * one that stays.
     */
    @Test
    void aCardTakenOutUnderAConnectionIsNoticedOnEachSlot() throws Exception {
        String[][] slots = {{"contactless", "FF CA 00 00 00", "contact"}, {"contact", "00 A4 00 0C 02 3F 00", "contactless"}};
        for (String[] each : slots) {
            CardTerminal terminal = each[0].equals("contact") ? contact : contactless;
            CardTerminal other = terminal == contact ? contactless : contact;
            assertTrue(terminal.waitForCardPresent(15_000) && other.waitForCardPresent(15_000));
            Card card = terminal.connect("*");
            Card stays = other.connect("*");
            CardChannel channel = card.getBasicChannel();
            assertEquals(0x9000, send(channel, each[1]).getSW());
            field(each[2]);
            try {
                assertTrue(terminal.waitForCardAbsent(15_000), each[0] + " slot: the card left");
                assertThrows(CardException.class, () -> send(channel, each[1]), each[0]);
                assertFalse(other.waitForCardAbsent(1_000), "the other slot keeps its card");
                assertEquals(0x9000, send(stays.getBasicChannel(), terminal == contact ? "FF CA 00 00 00" : "00 A4 00 0C 02 3F 00").getSW());
            } finally {
                field("card");
            }
            assertTrue(terminal.waitForCardPresent(15_000));
            assertThrows(IllegalStateException.class, () -> send(channel, each[1]), each[0]);
            stays.disconnect(false);
        }
    }
}
