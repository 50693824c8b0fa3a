package qorv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static qorv.testing.Carriers.chars;

import qorv.testing.CardSession;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/** The bridge over the simulated reader: a whole session, and the errors it reports. */
class SimulatorSessionTest {
    static final char[] DEFAULT_KEY = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    int handle;

    @BeforeEach
    void open() {
        handle = JavaTQ640.qo_init(2, 19200);
        assertEquals(2, handle);
    }

    @AfterEach
    void close() {
        JavaTQ640.qo_exit(handle);
    }

    void selectCard() {
        int[] uid = new int[1];
        assertEquals(0, JavaTQ640.qo_card(handle, 1, uid));
    }

    @Test
    void aWholeSession() {
        assertEquals(0, JavaTQ640.qo_beep(handle, 10));
        assertEquals(0, JavaTQ640.qo_disp_str(handle, "WELCOME".toCharArray()));
        CardSession.run(handle);

        assertEquals(0, JavaTQ640.qo_settimehex(handle, chars(27, 1, 1, 0, 0, 0, 0)));
        char[] clock = new char[7];
        assertEquals(0, JavaTQ640.qo_gettime(handle, clock));
        assertArrayEquals(chars(0x27, 0x01, 0x01, 0x00, 0x00), java.util.Arrays.copyOf(clock, 5));
        assertEquals(5, clock[6], "2027-01-01 is a Friday");
        assertEquals(9, JavaTQ640.qo_settime(handle, chars(0x27, 0x02, 0x30, 0, 0, 0, 0)),
            "30 February is refused");

        assertEquals(0, JavaTQ640.qo_swr_eeprom(handle, 0x40, 4, chars(0xCA, 0xFE, 0xBA, 0xBE)));
        char[] eeprom = new char[4];
        assertEquals(0, JavaTQ640.qo_srd_eeprom(handle, 0x40, 4, eeprom));
        assertArrayEquals(chars(0xCA, 0xFE, 0xBA, 0xBE), eeprom);
        assertEquals(10, JavaTQ640.qo_swr_eeprom(handle, 1022, 4, eeprom), "past the end: nothing written");
    }

    @Test
    void aWrongKeyFailsAuthentication() {
        selectCard();
        assertEquals(0, JavaTQ640.qo_load_key(handle, 0, 1, chars(1, 2, 3, 4, 5, 6)));
        assertEquals(3, JavaTQ640.qo_authentication(handle, 0, 1));
    }

    @Test
    void anUnauthenticatedSectorIsRefused() {
        selectCard();
        assertEquals(4, JavaTQ640.qo_write(handle, 8, new char[16]));
        char[] data = new char[16];
        java.util.Arrays.fill(data, (char) 7);
        assertEquals(-1, JavaTQ640.qo_read(handle, 8, data), "a failed read is -1");
        assertEquals(7, data[0]);
    }

    @Test
    void accessConditionsAreEnforced() {
        selectCard();
        JavaTQ640.qo_load_key(handle, 0, 0, DEFAULT_KEY);
        assertEquals(0, JavaTQ640.qo_authentication(handle, 0, 0));
        assertEquals(5, JavaTQ640.qo_write(handle, 0, new char[16]), "block 0 is read-only");
        JavaTQ640.qo_load_key(handle, 1, 0, DEFAULT_KEY);
        assertEquals(2, JavaTQ640.qo_authentication(handle, 1, 0), "a denial ends the card's session");
        selectCard();
        assertEquals(0, JavaTQ640.qo_authentication(handle, 1, 0));
        assertEquals(5, JavaTQ640.qo_write(handle, 1, new char[16]), "a readable key B is no key");
    }

    @Test
    void aHandleNotOpenIsAnErrorStatus() {
        assertEquals(12, JavaTQ640.qo_halt(99));
        assertEquals(12, JavaTQ640.qo_beep(7, 1));
        assertTrue(JavaTQ640.qo_init(2, 19200) < 0, "the port is busy");
    }
}
