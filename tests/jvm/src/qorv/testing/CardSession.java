package qorv.testing;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static qorv.testing.Carriers.chars;

import qorv.JavaTQ640;

/**
 * The demo's card session through the 33 methods, as assertions: the card found (UID, ATQA,
 * SAK), a key, a block written and read, a value block incremented, the CPU card reset, an EF
 * selected and read, the card taken down. The same for every reader library in the
 * simulator's place: the simulator itself, and the reader library over PC/SC.
 */
public final class CardSession {
    static final char[] DEFAULT_KEY = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

    private CardSession() {
    }

    public static void run(int handle) {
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
        assertArrayEquals(chars(0x61, 0x13), java.util.Arrays.copyOf(reply, 2), "the FCI waits");
        char[] getResponse = chars(0x00, 0xC0, 0x00, 0x00, 0x13);
        assertEquals(0, JavaTQ640.qo_cpuapdu(handle, (short) 5, getResponse, length, reply));
        assertEquals(0x13 + 2, length[0]);
        assertArrayEquals(chars(0x6F, 0x11), java.util.Arrays.copyOf(reply, 2));
        char[] read = chars(0x00, 0xB0, 0x00, 0x00, 0x04);
        assertEquals(0, JavaTQ640.qo_cpuapdusource(handle, (short) 5, read, length, reply));
        assertArrayEquals("CARD\u0090\u0000".toCharArray(), java.util.Arrays.copyOf(reply, 6));
        assertEquals(0, JavaTQ640.qo_cpudown(handle));
        assertEquals(-1, JavaTQ640.qo_cpuapdu(handle, (short) 5, read, length, reply),
            "a card taken down answers nothing");
    }
}
