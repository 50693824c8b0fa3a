package client;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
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
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;

/**
 * Plain javax.smartcardio client code: the provider is found by its name, registered in the
 * security properties, and the reader is the simulated one. The test puts cards in and takes
 * them out through the simulator's field file.
 */
@Timeout(30)
class SmartCardClientTest {
    CardTerminals terminals;
    CardTerminal terminal;
    Card card;

    static void field(String state) throws Exception {
        Files.write(Paths.get(System.getProperty("test.field")), (state + "\n").getBytes(StandardCharsets.US_ASCII));
    }

    static byte[] hex(String text) {
        String digits = text.replace(" ", "");
        byte[] bytes = new byte[digits.length() / 2];
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = (byte) Integer.parseInt(digits.substring(2 * i, 2 * i + 2), 16);
        }
        return bytes;
    }

    static ResponseAPDU send(CardChannel channel, String apdu) throws CardException {
        return channel.transmit(new CommandAPDU(hex(apdu)));
    }

    @BeforeEach
    void connect() throws Exception {
        field("card");
        TerminalFactory factory = TerminalFactory.getInstance("javaTQ640", "8:9600", "javaTQ640");
        terminals = factory.terminals();
        List<CardTerminal> list = terminals.list();
        assertEquals(1, list.size());
        terminal = list.get(0);
        assertEquals("javaTQ640 reader on port 8", terminal.getName());
        card = terminal.connect("*");
    }

    @AfterEach
    void disconnect() throws Exception {
        card.disconnect(false);
        field("card");
    }

    @Test
    void connectsAndReadsTheAtr() throws Exception {
        assertTrue(terminal.isCardPresent());
        assertEquals("T=1", card.getProtocol());
        byte[] atr = card.getATR().getBytes();
        assertEquals(0x3B, atr[0] & 0xFF);
        assertEquals("SIM-CPU-01", new String(card.getATR().getHistoricalBytes(), StandardCharsets.US_ASCII));
        assertEquals(0, card.getBasicChannel().getChannelNumber());
        assertThrows(IllegalArgumentException.class, () -> terminal.connect("T=2"));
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
    void answers61xxWithGetResponseAnd6CxxWithTheRightLe() throws Exception {
        CardChannel channel = card.getBasicChannel();
        ResponseAPDU fci = send(channel, "00 A4 04 00 07 F0 51 53 49 4D 41 50 00");
        assertEquals(0x9000, fci.getSW(), "GET RESPONSE was sent for the 61xx");
        assertArrayEquals(hex("6F 09 84 07 F0 51 53 49 4D 41 50"), fci.getData());
        assertEquals(0x9000, send(channel, "00 A4 00 00 02 10 01").getSW());
        ResponseAPDU tail = send(channel, "00 B0 00 7E 10");
        assertEquals(0x9000, tail.getSW(), "the command went again with the Le of the 6Cxx");
        assertArrayEquals(hex("7E 7F"), tail.getData());
    }

    @Test
    void bothTransmitForms() throws Exception {
        CardChannel channel = card.getBasicChannel();
        ByteBuffer response = ByteBuffer.allocate(258);
        int length = channel.transmit(ByteBuffer.wrap(hex("00 A4 00 00 02 00 01")), response);
        assertEquals(2, length);
        assertArrayEquals(hex("90 00"), Arrays.copyOf(response.array(), 2));
        assertThrows(IllegalArgumentException.class,
            () -> channel.transmit(ByteBuffer.wrap(hex("00 84 00 00 08")), ByteBuffer.allocate(4)));
    }

    @Test
    void refusesManageChannelAndLogicalChannels() {
        CardChannel channel = card.getBasicChannel();
        assertThrows(IllegalArgumentException.class, () -> send(channel, "00 70 00 00 01"));
        assertThrows(CardException.class, () -> card.openLogicalChannel());
        assertThrows(IllegalStateException.class, channel::close);
    }

    @Test
    void aMemoryCardSessionThroughThePseudoApdus() throws Exception {
        CardChannel channel = card.getBasicChannel();
        ResponseAPDU uid = send(channel, "FF CA 00 00 00");
        assertEquals(0x9000, uid.getSW());
        assertArrayEquals(hex("C2 5A 19 7E"), uid.getData());
        assertEquals(0x9000, send(channel, "FF 82 00 00 06 FF FF FF FF FF FF").getSW());
        assertEquals(0x9000, send(channel, "FF 82 00 01 06 01 02 03 04 05 06").getSW());
        assertEquals(0x6300, send(channel, "FF 86 00 00 05 01 00 04 60 01").getSW(), "a wrong key");
        assertEquals(0x6300, send(channel, "FF B0 00 04 10").getSW(), "not authenticated");
        assertEquals(0x9000, send(channel, "FF 86 00 00 05 01 00 04 60 00").getSW());
        assertEquals(0x9000, send(channel, "FF D6 00 05 10 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF").getSW());
        ResponseAPDU block = send(channel, "FF B0 00 05 10");
        assertEquals(0x9000, block.getSW());
        assertArrayEquals(hex("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"), block.getData());
        assertEquals(0x6A81, send(channel, "FF CA 01 00 00").getSW(), "no ATS");
        assertEquals(0x6A81, send(channel, "FF 00 00 00 00").getSW());
        assertEquals(0x6700, send(channel, "FF D6 00 05 02 01 02").getSW());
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
    void exclusiveAccessHoldsAcrossThreads() throws Exception {
        card.beginExclusive();
        Throwable intruder = onAnotherThread(() -> send(card.getBasicChannel(), "00 84 00 00 08"));
        assertTrue(intruder instanceof CardException, String.valueOf(intruder));
        assertThrows(CardException.class, card::beginExclusive);
        assertEquals(0x9000, send(card.getBasicChannel(), "00 84 00 00 08").getSW());

        Throwable stranger = onAnotherThread(card::endExclusive);
        assertTrue(stranger instanceof IllegalStateException, String.valueOf(stranger));
        card.endExclusive();

        assertEquals(null, onAnotherThread(() -> send(card.getBasicChannel(), "00 84 00 00 08")));
    }

    @Test
    void waitsAreHonest() throws Exception {
        assertTrue(terminal.waitForCardPresent(0), "a card is there: no wait");
        long start = System.nanoTime();
        assertFalse(terminal.waitForCardAbsent(300));
        assertTrue((System.nanoTime() - start) / 1_000_000 >= 300, "returned before its time");
        start = System.nanoTime();
        assertFalse(terminals.waitForChange(200));
        assertTrue((System.nanoTime() - start) / 1_000_000 >= 200, "returned before its time");
        assertThrows(IllegalArgumentException.class, () -> terminal.waitForCardPresent(-1));
    }

    @Test
    void cardsComingAndGoing() throws Exception {
        assertFalse(terminals.waitForChange(50));  // the first call learns the state
        field("empty");
        assertTrue(terminal.waitForCardAbsent(2000));
        assertTrue(terminals.waitForChange(2000));
        assertEquals(List.of(terminal), terminals.list(CardTerminals.State.CARD_REMOVAL));
        assertEquals(List.of(terminal), terminals.list(CardTerminals.State.CARD_ABSENT));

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
        assertTrue(terminals.waitForChange(0), "a timeout of 0 waits without end");
        assertTrue((System.nanoTime() - start) / 1_000_000 >= 250);
        inserter.join();
        assertEquals(List.of(terminal), terminals.list(CardTerminals.State.CARD_INSERTION));
        assertTrue(terminal.waitForCardPresent(1000));
        card = terminal.connect("T=CL");
        assertEquals("T=CL", card.getProtocol());
    }

    @Test
    void disconnectWithResetEndsTheSession() throws Exception {
        CardChannel channel = card.getBasicChannel();
        card.disconnect(true);
        assertThrows(IllegalStateException.class, card::getBasicChannel);
        assertThrows(IllegalStateException.class, () -> send(channel, "00 84 00 00 08"));
        card = terminal.connect("T=1");
        assertEquals(0x9000, send(card.getBasicChannel(), "00 84 00 00 08").getSW());
    }
}
