package client;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.atomic.AtomicReference;
import javax.smartcardio.Card;
import javax.smartcardio.CardChannel;
import javax.smartcardio.CardException;
import javax.smartcardio.CardTerminal;
import javax.smartcardio.CardTerminals;
import javax.smartcardio.CommandAPDU;
import javax.smartcardio.ResponseAPDU;
import javax.smartcardio.TerminalFactory;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import static qorv.testing.HexBytes.bytes;

import qorv.testing.SimulatedField;

/**
 * Plain javax.smartcardio client code: the provider is found by its name, registered in the
 * security properties, and the reader is the simulated one, attached on port 8 by the test kit,
 * through which the test puts cards in and takes them out.
 */
@Timeout(60)
class SmartCardClientTest {
    static SimulatedField simulated;
    CardTerminals terminals;
    CardTerminal contactless;
    CardTerminal contact;
    Card card;

    @BeforeAll
    static void attach() {
        simulated = SimulatedField.on(8);
    }

    @AfterAll
    static void detach() {
        simulated.close();
    }

    static void field(String state) {
        simulated.set(state);
    }

    static ResponseAPDU send(CardChannel channel, String apdu) throws CardException {
        return channel.transmit(new CommandAPDU(bytes(apdu)));
    }

    @BeforeEach
    void connect() throws Exception {
        field("card");
        TerminalFactory factory = TerminalFactory.getInstance("javaTQ640", "8:9600", "javaTQ640");
        terminals = factory.terminals();
        List<CardTerminal> list = terminals.list();
        assertEquals(2, list.size());
        contactless = list.get(0);
        contact = list.get(1);
        assertEquals("javaTQ640 port 8 contactless", contactless.getName());
        assertEquals("javaTQ640 port 8 contact", contact.getName());
        card = contact.connect("*");
    }

    @AfterEach
    void disconnect() throws Exception {
        field("card");
        for (CardTerminal terminal : new CardTerminal[] {contactless, contact}) {
            if (terminal.waitForCardPresent(2000)) {
                terminal.connect("*").disconnect(true);
            }
        }
    }

    @Test
    void connectsAndReadsTheAtrs() throws Exception {
        assertTrue(contact.isCardPresent());
        assertEquals("T=1", card.getProtocol());
        assertEquals("SIM-CPU-01", new String(card.getATR().getHistoricalBytes(), StandardCharsets.US_ASCII));
        assertEquals(0, card.getBasicChannel().getChannelNumber());
        assertSame(card, contact.connect("t=1"), "the protocol in any case; the same connection");
        assertThrows(CardException.class, () -> contact.connect("T=2"), "connected already: CardException first");
        card.disconnect(false);
        assertThrows(IllegalArgumentException.class, () -> contact.connect("T=2"));
        assertThrows(CardException.class, () -> contact.connect("T=0"), "the card stays in session with T=1");
        card = contact.connect("*");
        Card memory = contactless.connect("*");
        assertArrayEquals(bytes("3B8F8001804F0CA000000306030001000000006A"), memory.getATR().getBytes());
        memory.disconnect(true);
    }

    @Test
    void selectsAndReadsAFile() throws Exception {
        CardChannel channel = card.getBasicChannel();
        assertEquals(0x9000, send(channel, "00 A4 00 00 02 00 01").getSW());
        ResponseAPDU read = send(channel, "00 B0 00 00 04");
        assertEquals(0x9000, read.getSW());
        assertEquals("CARD", new String(read.getData(), StandardCharsets.US_ASCII));
        assertEquals(0x6A82, send(channel, "00 A4 00 00 02 12 34").getSW());
    }

    @Test
    void answers61xxWithGetResponseAndEndsShortAtTheEndOfAFile() throws Exception {
        CardChannel channel = card.getBasicChannel();
        byte[] fci = bytes("6F 13 82 01 38 83 02 10 00 84 07 F0 51 53 49 4D 41 50 8A 01 05");
        ResponseAPDU chained = send(channel, "00 A4 04 00 07 F0 51 53 49 4D 41 50");
        assertEquals(0x9000, chained.getSW(), "GET RESPONSE was sent for the 61xx");
        assertArrayEquals(fci, chained.getData());
        assertArrayEquals(fci, send(channel, "00 A4 04 00 07 F0 51 53 49 4D 41 50 00").getData(), "with an Le, at once");
        assertEquals(0x9000, send(channel, "00 A4 00 00 02 10 01").getSW());
        ResponseAPDU tail = send(channel, "00 B0 00 7E 10");
        assertEquals(0x6282, tail.getSW(), "the file ends before Le: what there is, nothing sent again");
        assertArrayEquals(bytes("7E 7F"), tail.getData());
    }

    @Test
    void bothTransmitFormsAndRawBytes() throws Exception {
        CardChannel channel = card.getBasicChannel();
        ByteBuffer response = ByteBuffer.allocate(258);
        int length = channel.transmit(ByteBuffer.wrap(bytes("00 A4 00 0C 02 00 01")), response);
        assertEquals(2, length);
        assertArrayEquals(bytes("90 00"), Arrays.copyOf(response.array(), 2));
        response.clear();
        length = channel.transmit(ByteBuffer.wrap(bytes("00 A4 00 00 02 00 01")), response);
        assertArrayEquals(bytes("6F 11 80 02 00 40 82 01 01 83 02 00 01 88 01 08 8A 01 05 90 00"), Arrays.copyOf(response.array(), length), "the FCI, behind 61xx");

        Card memory = contactless.connect("*");
        CardChannel storage = memory.getBasicChannel();
        assertEquals(0x9000, send(storage, "FF 82 00 00 06 FF FF FF FF FF FF").getSW());
        ByteBuffer answer = ByteBuffer.allocate(300);
        assertEquals(2, storage.transmit(ByteBuffer.wrap(bytes("FF 88 00 04 60 00")), answer), "FF 88 as raw bytes");
        assertThrows(IllegalArgumentException.class, () -> storage.transmit(
            ByteBuffer.wrap(bytes("FF D6 00 04 10 AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA")), ByteBuffer.allocate(4)));
        assertArrayEquals(new byte[16], send(storage, "FF B0 00 04 10").getData(), "refused before anything was written");
        memory.disconnect(true);
    }

    @Test
    void refusesManageChannelAndLogicalChannels() {
        CardChannel channel = card.getBasicChannel();
        assertThrows(IllegalArgumentException.class, () -> send(channel, "00 70 00 00 01"));
        assertThrows(CardException.class, () -> card.openLogicalChannel());
        assertThrows(IllegalStateException.class, channel::close);
    }

    @Test
    void keysStayInTheReaderAndValueBlocksHaveTheirCommands() throws Exception {
        Card memory = contactless.connect("*");
        assertEquals(0x9000, send(memory.getBasicChannel(), "FF 82 20 01 06 FF FF FF FF FF FF").getSW());
        memory.disconnect(true);
        memory = contactless.connect("*");
        CardChannel channel = memory.getBasicChannel();
        assertEquals(0x9000, send(channel, "FF 86 00 00 05 01 00 08 60 01").getSW(), "the key loaded before");
        assertEquals(0x9000, send(channel, "FF D7 00 08 05 00 00 00 01 00").getSW(), "store 256");
        assertEquals(0x9000, send(channel, "FF D7 00 08 05 01 00 00 00 20").getSW(), "increment by 32");
        assertArrayEquals(bytes("00 00 01 20 90 00"), send(channel, "FF B1 00 08 04").getBytes());
        assertEquals(0x9000, send(channel, "FF D7 00 08 02 03 09").getSW(), "copy to block 9");
        assertArrayEquals(bytes("00 00 01 20 90 00"), send(channel, "FF B1 00 09 04").getBytes());
        assertEquals(32 + 2, send(channel, "FF B0 00 08 20").getBytes().length, "two blocks of one sector");
        assertEquals(0x6A82, send(channel, "FF B0 00 0B 20").getSW(), "not across sectors");
        assertArrayEquals(bytes("C2 5A 19 7E 90 00"), send(channel, "FF CA 00 00 02").getBytes(),
            "6C04 for too short an Le, and the provider asks again with 04");
        assertEquals(0x6A82, send(channel, "FF 86 00 00 05 01 01 04 60 01").getSW(), "block 0x0104 does not exist");
        memory.disconnect(true);
    }

    /** A card that leaves under a connection: the operation that finds it gone fails, then every other. */
    @Test
    void aCardTakenOutEndsItsConnectionForGood() throws Exception {
        Card old = contactless.connect("*");
        CardChannel channel = old.getBasicChannel();
        assertEquals(0x9000, send(channel, "FF 82 00 00 06 FF FF FF FF FF FF").getSW());
        assertEquals(0x9000, send(channel, "FF 86 00 00 05 01 00 04 60 00").getSW());
        field("empty");
        assertThrows(CardException.class, () -> send(channel, "FF B0 00 04 10"));
        assertThrows(IllegalStateException.class, () -> send(channel, "FF B0 00 04 10"));
        assertTrue(contactless.waitForCardAbsent(2000));
        field("card");
        assertTrue(contactless.waitForCardPresent(2000));
        Card fresh = contactless.connect("*");
        assertNotSame(old, fresh);
        old.disconnect(true);  // over already: it must not touch the new session
        assertEquals(0x9000, send(fresh.getBasicChannel(), "FF 86 00 00 05 01 00 04 60 00").getSW());
        old.disconnect(true);
        assertEquals(0x9000, send(fresh.getBasicChannel(), "FF B0 00 04 10").getSW(), "still authenticated");
        fresh.disconnect(true);
    }

    /**
     * The JDK's own manual test of a removal, unchanged, on each terminal while the other keeps
     * its card: connect, transmit, the card taken out, waitForCardAbsent(0) returns, a transmit
     * on the old channel throws CardException; the card put back, it throws IllegalStateException.
     * The transmit may tie the card's next command to it (GET CHALLENGE): the removal is seen all
     * the same, the tie given up after a second.
     */
    @Test
    void aCardTakenOutUnderAConnectionIsNoticedOnEachTerminal() throws Exception {
        card.disconnect(true);
        String[][] terminalsAndCommands = {{"contactless", "FF CA 00 00 00", "contact"}, {"contact", "00 A4 00 0C 02 3F 00", "contactless"},
            {"contact", "00 84 00 00 08", "contactless"}};
        for (String[] each : terminalsAndCommands) {
            CardTerminal terminal = each[0].equals("contact") ? contact : contactless;
            CardTerminal other = terminal == contact ? contactless : contact;
            Card connected = terminal.connect("*");
            CardChannel channel = connected.getBasicChannel();
            assertEquals(0x9000, send(channel, each[1]).getSW());
            Card stays = other.connect("*");
            field(each[2]);  // this terminal's card leaves, the other's stays
            assertTrue(terminal.waitForCardAbsent(0), each[0]);
            assertFalse(terminal.isCardPresent());
            assertThrows(CardException.class, () -> send(channel, each[1]), each[0] + ": the operation that finds it gone");
            field("card");
            assertTrue(terminal.waitForCardPresent(0));
            assertThrows(IllegalStateException.class, () -> send(channel, each[1]), each[0] + ": every later one");
            assertTrue(other.isCardPresent(), "the other interface kept its card");
            assertEquals(stays, other.connect("*"), "and its connection");
            assertEquals(0x9000, send(stays.getBasicChannel(), terminal == contact ? "FF CA 00 00 00" : "00 A4 00 0C 02 3F 00").getSW());
            stays.disconnect(true);
            Card fresh = terminal.connect("*");
            assertNotSame(connected, fresh);
            assertEquals(0x9000, send(fresh.getBasicChannel(), each[1]).getSW());
            fresh.disconnect(true);
        }
        card = contact.connect("*");
    }

    /** Asking whether the cards are there leaves each one's session exactly as it was. */
    @Test
    void presenceChecksLeaveTheSessionsAsTheyWere() throws Exception {
        CardChannel cpu = card.getBasicChannel();
        assertEquals(0x9000, send(cpu, "00 A4 08 0C 04 10 00 10 01").getSW());
        Card memory = contactless.connect("*");
        CardChannel storage = memory.getBasicChannel();
        assertEquals(0x9000, send(storage, "FF 82 00 00 06 FF FF FF FF FF FF").getSW());
        assertEquals(0x9000, send(storage, "FF 86 00 00 05 01 00 0C 60 00").getSW(), "sector 3, key A");
        assertEquals(0x9000, send(storage, "FF D6 00 0C 10 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF").getSW());
        assertEquals(0x9000, send(storage, "FF 82 00 00 06 01 02 03 04 05 06").getSW(), "another key in the slot");
        for (int i = 0; i < 3; i++) {
            assertTrue(contactless.isCardPresent());
            assertTrue(contact.isCardPresent());
        }
        assertFalse(contactless.waitForCardAbsent(100));
        assertFalse(terminals.waitForChange(100));
        assertArrayEquals(bytes("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 90 00"), send(storage, "FF B0 00 0C 10").getBytes(),
            "still authenticated in sector 3 with key A");
        assertArrayEquals(bytes("10 11 12 13 90 00"), send(cpu, "00 B0 00 10 04").getBytes(), "EF 1001 still current");

        // A new key A written into the sector's trailer: the session goes on with it.
        String trailer = " FF 07 80 69 FF FF FF FF FF FF";
        assertEquals(0x9000, send(storage, "FF D6 00 0F 10 A0 A1 A2 A3 A4 A5" + trailer).getSW());
        assertTrue(contactless.isCardPresent());
        assertFalse(contactless.waitForCardAbsent(100));
        assertEquals(0x9000, send(storage, "FF B0 00 0C 10").getSW(), "still authenticated, with the new key");
        assertEquals(0x9000, send(storage, "FF D6 00 0F 10 FF FF FF FF FF FF" + trailer).getSW(), "the fresh card's key again");
        assertTrue(contactless.isCardPresent());
        assertEquals(0x9000, send(storage, "FF D6 00 0C 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00").getSW());
        memory.disconnect(true);
    }

    /** A card taken out and put back between two checks: the old connection is over, a card is present. */
    @Test
    void aCardPutBackBetweenTwoChecksIsANewCard() throws Exception {
        card.disconnect(true);
        Card memory = contactless.connect("*");
        CardChannel channel = memory.getBasicChannel();
        assertEquals(0x9000, send(channel, "FF 82 00 00 06 FF FF FF FF FF FF").getSW());
        assertEquals(0x9000, send(channel, "FF 86 00 00 05 01 00 04 60 00").getSW());
        assertFalse(terminals.waitForChange(50));  // the first wait learns the state
        field("contact");
        assertTrue(contact.isCardPresent());  // any call to the reader sees the field
        field("card");
        assertTrue(contactless.isCardPresent(), "a card is there");
        assertTrue(terminals.waitForChange(0), "a removal and an insertion");
        assertEquals(List.of(), terminals.list(CardTerminals.State.CARD_REMOVAL));
        assertThrows(CardException.class, () -> send(channel, "FF B0 00 04 10"));
        assertThrows(IllegalStateException.class, () -> send(channel, "FF B0 00 04 10"));
        Card fresh = contactless.connect("*");
        assertNotSame(memory, fresh);
        assertEquals(0x6982, send(fresh.getBasicChannel(), "FF B0 00 04 10").getSW(), "a new session: not authenticated");
        fresh.disconnect(true);
        card = contact.connect("*");
    }

    /** Exclusive access is the reader interface's: a connection through a second factory is kept out. */
    @Test
    void exclusiveAccessKeepsOutAConnectionThroughAnotherFactory() throws Exception {
        CardTerminal sameInterface = TerminalFactory.getInstance("javaTQ640", "8:9600", "javaTQ640").terminals().list().get(1);
        Card second = sameInterface.connect("*");
        assertNotSame(card, second);
        card.beginExclusive();
        assertThrows(CardException.class, () -> send(second.getBasicChannel(), "00 84 00 00 08"));
        assertThrows(CardException.class, () -> second.disconnect(true), "no reset under another's exclusive access");
        assertEquals(0x9000, send(card.getBasicChannel(), "00 84 00 00 08").getSW());
        Card otherInterface = contactless.connect("*");
        assertEquals(0x9000, send(otherInterface.getBasicChannel(), "FF CA 00 00 00").getSW(), "the other interface is free");
        otherInterface.disconnect(false);

        Thread waiter = new Thread(() -> {
            try {
                second.beginExclusive();  // waits for the first to end, as a PC/SC transaction does
                second.endExclusive();
            } catch (CardException e) {
                throw new IllegalStateException(e);
            }
        });
        waiter.start();
        waiter.join(300);
        assertTrue(waiter.isAlive(), "beginExclusive waits while another connection holds it");
        card.endExclusive();
        waiter.join(5000);
        assertFalse(waiter.isAlive());
        assertEquals(0x9000, send(second.getBasicChannel(), "00 84 00 00 08").getSW());
        second.disconnect(false);
    }

    /** A connection that holds exclusive access and is abandoned without disconnect: collected, it lets go. */
    @Test
    void exclusiveAccessEndsWithAHolderAbandonedWithoutDisconnect() throws Exception {
        CardTerminal sameInterface = TerminalFactory.getInstance("javaTQ640", "8:9600", "javaTQ640").terminals().list().get(1);
        java.lang.ref.WeakReference<Card> abandoned = abandonedHolderOf(sameInterface);
        assertThrows(CardException.class, () -> send(card.getBasicChannel(), "00 84 00 00 08"), "held while it lives");
        for (int i = 0; i < 50 && abandoned.get() != null; i++) {
            System.gc();
            Thread.sleep(20);
        }
        assertNull(abandoned.get());
        assertEquals(0x9000, send(card.getBasicChannel(), "00 84 00 00 08").getSW(), "its exclusive access ended with it");
    }

    static java.lang.ref.WeakReference<Card> abandonedHolderOf(CardTerminal terminal) throws CardException {
        Card holder = terminal.connect("*");
        holder.beginExclusive();
        return new java.lang.ref.WeakReference<>(holder);
    }

    /**
     * While another thread's connection holds exclusive access, nothing else reaches its card,
     * presence checks included: the card counts as present until the access ends, then is asked.
     */
    @Test
    void presenceChecksWaitForAnotherThreadsExclusiveAccessToEnd() throws Exception {
        java.util.concurrent.CountDownLatch begun = new java.util.concurrent.CountDownLatch(1);
        java.util.concurrent.CountDownLatch done = new java.util.concurrent.CountDownLatch(1);
        AtomicReference<Throwable> failed = new AtomicReference<>();
        Thread owner = new Thread(() -> {
            try {
                card.beginExclusive();
                begun.countDown();
                done.await();
                card.endExclusive();
            } catch (Throwable e) {
                failed.set(e);
                begun.countDown();
            }
        });
        owner.start();
        assertTrue(begun.await(10, java.util.concurrent.TimeUnit.SECONDS));
        field("contactless");  // the contact card leaves
        assertTrue(contact.isCardPresent(), "not asked while another thread holds the interface");
        done.countDown();
        owner.join();
        assertNull(failed.get());
        assertTrue(contact.waitForCardAbsent(5000), "asked once the exclusive access ended");
    }

    /**
     * A connection whose thread began exclusive access and ended without ending it: nothing can
     * end that access now, not even a disconnect from another thread, but its thread cannot act
     * either, so presence checks go on; the card taken out is seen gone, which ends the access,
     * and the card put back is connected to anew, as with the JDK's provider through pcscd.
     */
    @Test
    void exclusiveAccessOfAThreadThatEndedEndsWhenItsCardLeaves() throws Exception {
        assertNull(onAnotherThread(card::beginExclusive), "the thread ends, its exclusive access not ended");
        assertThrows(CardException.class, () -> card.disconnect(false), "another thread's exclusive access");
        field("contactless");  // the contact card leaves
        assertTrue(contact.waitForCardAbsent(5000), "seen gone");
        field("card");
        assertTrue(contact.waitForCardPresent(5000));
        Card again = contact.connect("*");
        assertNotSame(card, again);
        card = again;
        assertEquals(0x9000, send(again.getBasicChannel(), "00 84 00 00 08").getSW(), "the new connection works");
        again.beginExclusive();
        again.endExclusive();
    }

    interface Action {
        void run() throws Exception;
    }

    /** Runs {@code action} on another thread; what it threw, or null. */
    static Throwable onAnotherThread(Action action) throws InterruptedException {
        AtomicReference<Throwable> thrown = new AtomicReference<>();
        Thread thread = new Thread(() -> {
            try {
                action.run();
            } catch (Throwable e) {
                thrown.set(e);
            }
        });
        thread.start();
        thread.join();
        return thrown.get();
    }

    @Test
    void exclusiveAccessBelongsToTheCardAndOneThread() throws Exception {
        card.beginExclusive();
        Throwable intruder = onAnotherThread(() -> send(card.getBasicChannel(), "00 84 00 00 08"));
        assertTrue(intruder instanceof CardException, String.valueOf(intruder));
        Throwable disconnecter = onAnotherThread(() -> card.disconnect(false));
        assertTrue(disconnecter instanceof CardException, "no disconnect under another's exclusive access: " + disconnecter);
        assertThrows(CardException.class, card::beginExclusive);
        assertEquals(0x9000, send(card.getBasicChannel(), "00 84 00 00 08").getSW());
        Throwable stranger = onAnotherThread(card::endExclusive);
        assertTrue(stranger instanceof IllegalStateException, String.valueOf(stranger));
        card.endExclusive();
        assertEquals(null, onAnotherThread(() -> send(card.getBasicChannel(), "00 84 00 00 08")));
        card.beginExclusive();
        card.disconnect(false);  // the owner may, and that ends the exclusive access
        card = contact.connect("*");
        assertEquals(null, onAnotherThread(() -> send(card.getBasicChannel(), "00 84 00 00 08")));
    }

    @Test
    void waitsAreHonest() throws Exception {
        assertTrue(contact.waitForCardPresent(0), "a card is there: no wait");
        assertTrue(contact.waitForCardPresent(Long.MAX_VALUE), "no overflow");
        long start = System.nanoTime();
        assertFalse(contact.waitForCardAbsent(300));
        assertTrue((System.nanoTime() - start) / 1_000_000 >= 300, "returned before its time");
        start = System.nanoTime();
        assertFalse(terminals.waitForChange(200));
        assertTrue((System.nanoTime() - start) / 1_000_000 >= 200, "returned before its time");
        assertThrows(IllegalArgumentException.class, () -> contact.waitForCardPresent(-1));
    }

    @Test
    void cardsComingAndGoing() throws Exception {
        card.disconnect(true);
        assertEquals(List.of(contactless, contact), terminals.list(CardTerminals.State.CARD_INSERTION),
            "before any wait, the cards present");
        assertFalse(terminals.waitForChange(50));  // the first wait learns the state
        field("empty");
        assertTrue(terminals.waitForChange(2000));
        while (terminals.list(CardTerminals.State.CARD_PRESENT).size() > 0) {
            assertTrue(terminals.waitForChange(2000));
        }
        assertEquals(List.of(contactless, contact), terminals.list(CardTerminals.State.CARD_ABSENT));

        Thread inserter = new Thread(() -> {
            try {
                Thread.sleep(300);
                field("card");
            } catch (Exception e) {
                throw new IllegalStateException(e);
            }
        });
        long start = System.nanoTime();
        inserter.start();
        Thread lister = new Thread(() -> {
            try {
                terminals.list();  // not held up by the wait
            } catch (CardException e) {
                throw new IllegalStateException(e);
            }
        });
        assertTrue(terminals.waitForChange(0), "a timeout of 0 waits without end");
        assertTrue((System.nanoTime() - start) / 1_000_000 >= 250);
        inserter.join();
        lister.start();
        lister.join(1000);
        assertFalse(lister.isAlive());
        assertTrue(contactless.waitForCardPresent(1000));
        card = contactless.connect("T=CL");
        assertEquals("T=CL", card.getProtocol());
    }

    @Test
    void disconnectWithResetEndsTheSession() throws Exception {
        CardChannel channel = card.getBasicChannel();
        assertEquals(0x9000, send(channel, "00 A4 00 00 02 00 01").getSW());
        card.disconnect(false);
        card = contact.connect("*");
        assertEquals(0x9000, send(card.getBasicChannel(), "00 B0 00 00 04").getSW(), "left as it was");
        channel = card.getBasicChannel();
        card.disconnect(true);
        assertThrows(IllegalStateException.class, card::getBasicChannel);
        CardChannel stale = channel;
        assertThrows(IllegalStateException.class, () -> send(stale, "00 84 00 00 08"));
        card = contact.connect("T=1");
        assertEquals(0x6986, send(card.getBasicChannel(), "00 B0 00 00 04").getSW(), "reset: no file selected");
    }

    @Test
    void aCardAbandonedWithoutDisconnectIsCollected() throws Exception {
        card.disconnect(false);
        java.lang.ref.WeakReference<Card> abandoned = new java.lang.ref.WeakReference<>(contactless.connect("*"));
        for (int i = 0; i < 50 && abandoned.get() != null; i++) {
            System.gc();
            Thread.sleep(20);
        }
        assertNull(abandoned.get());
        card = contact.connect("*");
    }
}
