package qorv.smartcardio;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.security.Provider;
import java.util.List;
import javax.smartcardio.Card;
import javax.smartcardio.CardException;
import javax.smartcardio.CardTerminal;
import javax.smartcardio.TerminalFactory;
import org.junit.jupiter.api.Test;
import static qorv.testing.HexBytes.text;
import static qorv.testing.HexBytes.bytes;

/** The provider used without registration, its parameters and its control codes. */
class ProviderTest {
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
