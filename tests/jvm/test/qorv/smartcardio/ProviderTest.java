package qorv.smartcardio;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.security.Provider;
import java.util.List;
import javax.smartcardio.Card;
import javax.smartcardio.CardException;
import javax.smartcardio.CardTerminal;
import javax.smartcardio.TerminalFactory;
import org.junit.jupiter.api.Test;

/** The provider used without registration, its parameters and its control codes. */
class ProviderTest {
    @Test
    void worksUnregisteredWithSeveralReaders() throws Exception {
        Provider provider = new JavaTQ640Provider();
        TerminalFactory factory = TerminalFactory.getInstance(JavaTQ640Provider.TYPE, "9, 10:19200", provider);
        List<CardTerminal> terminals = factory.terminals().list();
        assertEquals(2, terminals.size());
        assertEquals("javaTQ640 reader on port 10", terminals.get(1).getName());
        Card card = terminals.get(1).connect("T=0");
        assertEquals("T=0", card.getProtocol());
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
        assertEquals("javaTQ640 reader on port 1", factory.terminals().list().get(0).getName());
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
        assertEquals(true, e.getMessage().contains("cannot open the reader on port 40"), e.getMessage());
    }
}
