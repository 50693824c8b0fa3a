package qorv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static qorv.testing.Carriers.chars;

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
        int[] atqa = new int[1];
        int[] uid = new int[1];
        short[] sak = new short[1];
        assertEquals(0, JavaTQ640.qo_request(handle, 1, atqa));
        assertEquals(0, JavaTQ640.qo_anticoll(handle, 0, uid));
        assertEquals(0, JavaTQ640.qo_select(handle, uid[0], sak));
        assertEquals(0x0004, atqa[0]);
        assertEquals(0x08, sak[0]);
        assertEquals(0x7E195AC2, uid[0]);

        assertEquals(0, JavaTQ640.qo_load_key(handle, 0, 1, DEFAULT_KEY));
        assertEquals(0, JavaTQ640.qo_authentication(handle, 0, 1));
        char[] block = "Hello, card 0001".toCharArray();
        assertEquals(0, JavaTQ640.qo_write(handle, 4, block));
        char[] back = new char[16];
        assertEquals(0, JavaTQ640.qo_read(handle, 4, back));
        assertArrayEquals(block, back);

        assertEquals(0, JavaTQ640.qo_initval(handle, 5, 100));
        assertEquals(0, JavaTQ640.qo_increment(handle, 5, 25));
        assertEquals(0, JavaTQ640.qo_transfer(handle, 5));
        int[] value = new int[1];
        assertEquals(0, JavaTQ640.qo_readval(handle, 5, value));
        assertEquals(125, value[0]);

        short[] length = new short[1];
        char[] reply = new char[255];
        assertEquals(0, JavaTQ640.qo_cpureset(handle, length, reply));
        assertEquals(0x3B, reply[0]);
        char[] select = chars(0x00, 0xA4, 0x00, 0x00, 0x02, 0x00, 0x01);
        assertEquals(0, JavaTQ640.qo_cpuapdu(handle, (short) 7, select, length, reply));
        assertEquals(2, length[0]);
        assertArrayEquals(chars(0x90, 0x00), java.util.Arrays.copyOf(reply, 2));
        char[] read = chars(0x00, 0xB0, 0x00, 0x00, 0x04);
        assertEquals(0, JavaTQ640.qo_cpuapdusource(handle, (short) 5, read, length, reply));
        assertArrayEquals("CARD\u0090\u0000".toCharArray(), java.util.Arrays.copyOf(reply, 6));
        assertEquals(0, JavaTQ640.qo_cpudown(handle));
        assertEquals(-1, JavaTQ640.qo_cpuapdu(handle, (short) 5, read, length, reply),
            "a card taken down answers nothing");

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
