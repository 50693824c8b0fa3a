package qorv.smartcardio;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.security.Provider;
import java.util.ArrayList;
import java.util.List;
import javax.smartcardio.Card;
import javax.smartcardio.CardChannel;
import javax.smartcardio.CardException;
import javax.smartcardio.CardTerminal;
import javax.smartcardio.CommandAPDU;
import javax.smartcardio.TerminalFactory;
import org.junit.jupiter.api.Test;
import static qorv.testing.HexBytes.text;
import static qorv.testing.HexBytes.bytes;

/**
 * The provider used without registration, its parameters and its control codes; the contactless
 * terminal's storage-card commands as PC/SC Part 3 and its Amendment 1 answer them.
 */
class ProviderTest {
    static final String KEY = "FF FF FF FF FF FF";
    static final String WRONG_KEY = "01 02 03 04 05 06";

    static CardChannel memoryCardOnPort(int port) throws Exception {
        TerminalFactory factory = TerminalFactory.getInstance(JavaTQ640Provider.TYPE, String.valueOf(port), new JavaTQ640Provider());
        return factory.terminals().list().get(0).connect("*").getBasicChannel();
    }

    static String send(CardChannel channel, String apdu) throws CardException {
        return text(channel.transmit(new CommandAPDU(bytes(apdu))).getBytes());
    }

    /** Each command and its answer, in order, on one connection: PC/SC Part 3's words where it names one. */
    @Test
    void storageCardCommandsAnswerWithPart3sStatusWords() throws Exception {
        CardChannel channel = memoryCardOnPort(15);
        String[][] exchanges = {
            {"FF B0 00 04 10", "6982"},  // security status not satisfied: nothing authenticated
            {"FF D6 00 04 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "6982"},
            {"FF 82 00 21 06 " + KEY, "6388"},  // key number not valid
            {"FF 82 00 00 05 FF FF FF FF FF", "6389"},  // key length not correct
            {"FF 82 80 00 06 " + KEY, "6383"},  // reader key not supported
            {"FF 82 40 00 06 " + KEY, "6385"},  // secured transmission not supported
            {"FF 86 00 00 05 01 00 04 62 07", "6986"},  // key type not known
            {"FF 86 00 00 05 01 00 04 60 21", "6988"},  // key number not valid
            {"FF 86 00 00 05 01 00 04 60 07", "6984"},  // reference key not usable: none loaded there
            {"FF 82 00 07 06 " + KEY, "9000"},
            {"FF 86 00 00 05 01 00 04 60 07", "9000"},
            {"FF D7 00 05 05 00 00 00 00 64", "9000"},  // store 100
            // Amendment 1: increment by 25, decrement by 5; the error status, then the status word
            {"FF C2 00 03 0B A0 09 80 01 05 81 04 19 00 00 00 00", "C0030090009000"},
            {"FF C2 00 03 0B A1 09 80 01 05 81 04 05 00 00 00 00", "C0030090009000"},
            {"FF B1 00 05 04", "000000789000"},
            {"FF C2 00 03 08 A0 06 80 01 05 81 01 03 00", "C0030090009000"},  // a 1-byte amount
            {"FF C2 00 03 0C A1 0A 80 02 00 05 81 04 01 00 00 00 00", "C0030090009000"},  // a 2-byte block
            {"FF B1 00 05 04", "0000007A9000"},
            {"FF C2 00 03 0B A0 09 80 01 40 81 04 01 00 00 00 00", "C003016A826A82"},  // no block 64
            {"FF C2 00 03 0B A0 09 80 01 05 81 04 00 00 00 80 00", "C003016A806A80"},  // over 2^31 - 1
            {"FF C2 00 03 0B A2 09 80 01 05 81 04 01 00 00 00 00", "C003016A816A81"},  // not a change
            {"FF C2 00 03 0B A0 09 80 01 05 82 04 01 00 00 00 00", "C003016A806A80"},  // another object in the amount's place
            {"FF C2 00 03 04 A0 05 80 01 00", "C0030067006700"},  // shorter than it says
            {"FF C2 00 01 00", "6A81"},  // transparent exchange: not offered
            {"FF B1 00 05 04", "0000007A9000"},
            // Block 8 is in sector 2, not authenticated: the card refuses, which ends its session.
            {"FF C2 00 03 0B A0 09 80 01 08 81 04 01 00 00 00 00", "C0030169826982"},
            {"FF B1 00 05 04", "6982"},
            {"FF 86 00 00 05 01 00 04 60 07", "9000"},
            {"FF D7 00 05 05 01 00 00 00 01", "9000"},  // the common form stays
            {"FF B1 00 05 04", "0000007B9000"},
            // A trailer whose access bytes disagree with their copies would lock sector 1 for good:
            // refused with nothing written, blocks before it in the same command included, and the
            // session goes on. Consistent bytes that freeze the sector are a program's to write.
            {"FF D6 00 07 10 " + KEY + " FF 07 81 69 " + KEY, "6A80"},
            {"FF D6 00 06 20 " + "11".repeat(16) + KEY + " 00 00 00 00 " + KEY, "6A80"},
            {"FF B0 00 06 10", "00".repeat(16) + "9000"},
            {"FF D6 00 07 10 " + KEY + " 77 87 88 69 " + KEY, "9000"},
            {"FF B0 00 07 10", "000000000000" + "77878869" + "000000000000" + "9000"},
        };
        List<String> differences = new ArrayList<>();
        for (String[] exchange : exchanges) {
            String answer = send(channel, exchange[0]);
            if (!answer.equals(exchange[1])) {
                differences.add(exchange[0] + ": " + answer + ", not " + exchange[1]);
            }
        }
        assertEquals(List.of(), differences);
    }

    /**
     * Programs written for common readers load their keys under 00 to 01, 00 to 1F, 20, or 60 and
     * 61: each number is a slot of its own, and a key loaded there authenticates.
     */
    @Test
    void aKeyLoadedUnderAnyCommonKeyNumberAuthenticates() throws Exception {
        CardChannel channel = memoryCardOnPort(16);
        List<Integer> numbers = new ArrayList<>();
        for (int number = 0; number <= 0x20; number++) {
            numbers.add(number);
        }
        numbers.add(0x60);
        numbers.add(0x61);
        for (int number : numbers) {
            assertEquals("9000", send(channel, String.format("FF 82 20 %02X 06 %s", number, WRONG_KEY)));
        }
        int previous = 0x61;
        for (int number : numbers) {
            assertEquals("9000", send(channel, String.format("FF 82 00 %02X 06 %s", number, KEY)));
            assertEquals("9000", send(channel, String.format("FF 86 00 00 05 01 00 04 60 %02X", number)), "key number " + number);
            assertEquals(32 + 2, channel.transmit(new CommandAPDU(bytes("FF B0 00 04 20"))).getBytes().length);
            assertEquals("6300", send(channel, String.format("FF 86 00 00 05 01 00 04 60 %02X", previous)),
                "key number " + previous + " keeps its own key");
            assertEquals("9000", send(channel, String.format("FF 82 00 %02X 06 %s", number, WRONG_KEY)));
            previous = number;
        }
    }

    @Test
    void worksUnregisteredWithSeveralReaders() throws Exception {
        Provider provider = new JavaTQ640Provider();
        TerminalFactory factory = TerminalFactory.getInstance(JavaTQ640Provider.TYPE, "9, 10:19200", provider);
        List<CardTerminal> terminals = factory.terminals().list();
        assertEquals(4, terminals.size());
        assertEquals("javaTQ640 port 10 contact", terminals.get(3).getName());
        Card card = terminals.get(3).connect("T=0");
        assertEquals("T=0", card.getProtocol());
        assertThrows(NullPointerException.class, () -> card.transmitControlCommand(ControlCodes.BEEP, null));
        assertArrayEquals(new byte[0], card.transmitControlCommand(ControlCodes.BEEP, new byte[] {5}));
        assertArrayEquals(new byte[0], card.transmitControlCommand(ControlCodes.DISPLAY_TEXT, "OK".getBytes("ISO-8859-1")));
        card.transmitControlCommand(ControlCodes.BRIGHTNESS, new byte[] {4});
        assertThrows(CardException.class, () -> card.transmitControlCommand(ControlCodes.BRIGHTNESS, new byte[] {99}));
        assertThrows(CardException.class, () -> card.transmitControlCommand(0x1234, new byte[0]));
        card.disconnect(true);
    }

    /**
     * Programs that call TerminalFactory.getDefault() get it, unchanged, from the provider's
     * security entry and the system property javax.smartcardio.TerminalFactory.DefaultType.
     */
    @Test
    void isTheDefaultFactoryWhenTheSecurityPropertiesSaySo() throws Exception {
        TerminalFactory factory = TerminalFactory.getDefault();
        assertEquals(JavaTQ640Provider.TYPE, factory.getType());
        assertEquals("javaTQ640 port 1 contactless", factory.terminals().list().get(0).getName());
    }

    /** A card answering 61xx, then 6Cxx to the GET RESPONSE: the GET RESPONSE goes again, never the command. */
    @Test
    void a6CxxAfterA61xxResendsTheGetResponse() throws Exception {
        List<String> sent = new java.util.ArrayList<>();
        String[] answers = {"61 10", "6C 08", "01 02 03 04 05 06 07 08 90 00"};
        byte[] response = ReaderChannel.followChains(apdu -> {
            sent.add(text(apdu));
            return bytes(answers[sent.size() - 1]);
        }, bytes("80 50 00 00 02 AA BB 00"));
        assertEquals(List.of("8050000002AABB00", "80C0000010", "80C0000008"), sent);
        assertArrayEquals(bytes("01 02 03 04 05 06 07 08 90 00"), response);
        int[] rounds = {0};
        assertThrows(CardException.class, () -> ReaderChannel.followChains(apdu -> {
            rounds[0]++;
            return bytes("6C 10");
        }, bytes("00 B0 00 00 04")), "a card that never settles");
        assertEquals(32, rounds[0]);
    }

    /**
     * Exclusive access begins under the reader's lock, under which a transmit checks it: a
     * transmit of another connection, past its first checks and waiting for the reader when
     * exclusive access begins, is refused, never carried out inside it.
     */
    @Test
    void aTransmitWaitingForTheReaderIsRefusedOnceAnotherConnectionHasExclusiveAccess() throws Exception {
        ReaderTerminal first = (ReaderTerminal) TerminalFactory.getInstance(JavaTQ640Provider.TYPE, "16", new JavaTQ640Provider())
            .terminals().list().get(1);
        CardTerminal second = TerminalFactory.getInstance(JavaTQ640Provider.TYPE, "16", new JavaTQ640Provider()).terminals().list().get(1);
        Card holder = first.connect("*");
        Card other = second.connect("*");
        java.util.concurrent.atomic.AtomicReference<Object> outcome = new java.util.concurrent.atomic.AtomicReference<>();
        Thread transmitter = new Thread(() -> {
            try {
                outcome.set(send(other.getBasicChannel(), "00 84 00 00 08"));
            } catch (Throwable e) {
                outcome.set(e);
            }
        });
        synchronized (first.reader()) {
            transmitter.start();
            long end = System.nanoTime() + 10_000_000_000L;
            while (transmitter.getState() != Thread.State.BLOCKED) {  // past its checks, at the reader's lock
                assertTrue(System.nanoTime() - end < 0, "the transmit never reached the reader's lock");
                Thread.sleep(1);
            }
            holder.beginExclusive();
        }
        transmitter.join(10_000);
        assertTrue(outcome.get() instanceof CardException, "carried out inside another's exclusive access: " + outcome.get());
        holder.endExclusive();
        assertTrue(send(other.getBasicChannel(), "00 84 00 00 08").endsWith("9000"), "and let in once it ends");
        holder.disconnect(false);
        other.disconnect(true);
    }

    /** Direct mode: the beeper and the display with no card in the field. */
    @Test
    void directModeDrivesThePeripheralsWithNoCard() throws Exception {
        TerminalFactory factory = TerminalFactory.getInstance(JavaTQ640Provider.TYPE, "11", new JavaTQ640Provider());
        CardTerminal terminal = factory.terminals().list().get(0);
        Card direct = terminal.connect("DIRECT");
        assertEquals("DIRECT", direct.getProtocol());
        assertArrayEquals(new byte[0], direct.transmitControlCommand(ControlCodes.BEEP, new byte[] {1}));
        assertThrows(CardException.class, () -> direct.getBasicChannel().transmit(
            new javax.smartcardio.CommandAPDU(bytes("FF CA 00 00 00"))));
        direct.disconnect(false);
    }

    /** A reader that cannot be opened holds no card; it does not fail the others, nor stays failed. */
    @Test
    void aReaderThatCannotBeOpenedIsOneWithoutACard() throws Exception {
        TerminalFactory broken = TerminalFactory.getInstance(JavaTQ640Provider.TYPE, "12:1234, 14", new JavaTQ640Provider());
        List<CardTerminal> present = broken.terminals().list(javax.smartcardio.CardTerminals.State.CARD_PRESENT);
        assertEquals(List.of("javaTQ640 port 14 contactless", "javaTQ640 port 14 contact"),
            present.stream().map(CardTerminal::getName).collect(java.util.stream.Collectors.toList()));
        assertThrows(CardException.class, () -> broken.terminals().list().get(0).connect("*"));
        TerminalFactory mended = TerminalFactory.getInstance(JavaTQ640Provider.TYPE, "12:9600", new JavaTQ640Provider());
        Card card = mended.terminals().list().get(1).connect("*");
        assertEquals("T=1", card.getProtocol(), "a failed open was not kept");
        card.disconnect(true);
    }

    @Test
    void refusesParametersItCannotRead() {
        assertThrows(Exception.class,
            () -> TerminalFactory.getInstance(JavaTQ640Provider.TYPE, "one", new JavaTQ640Provider()));
        assertThrows(Exception.class,
            () -> TerminalFactory.getInstance(JavaTQ640Provider.TYPE, "1:2:3", new JavaTQ640Provider()));
    }

    @Test
    void aReaderThatCannotBeOpenedIsACardException() throws Exception {
        TerminalFactory factory = TerminalFactory.getInstance(JavaTQ640Provider.TYPE, "40", new JavaTQ640Provider());
        CardTerminal terminal = factory.terminals().list().get(0);
        CardException e = assertThrows(CardException.class, terminal::isCardPresent);
        assertTrue(e.getMessage().startsWith("opening the reader on port 40 at 9600 baud failed (status -7):"),
            e.getMessage());
    }
}
