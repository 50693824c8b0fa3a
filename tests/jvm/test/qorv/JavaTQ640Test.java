package qorv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static qorv.testing.Carriers.withHighBytes;

import java.util.Arrays;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Nested;
import org.junit.jupiter.api.Test;
import qorv.testing.ScriptedReader;

/** The bridge in a real JVM, over the scripted reader library. */
class JavaTQ640Test {

    @BeforeEach
    void resetReader() {
        ScriptedReader.reset();
    }

    static byte[] bufferOf(int... bytes) {
        byte[] buffer = new byte[512];
        for (int i = 0; i < bytes.length; i++) {
            buffer[i] = (byte) bytes[i];
        }
        return buffer;
    }

    static byte[] bytes(int... values) {
        byte[] bytes = new byte[values.length];
        for (int i = 0; i < values.length; i++) {
            bytes[i] = (byte) values[i];
        }
        return bytes;
    }

    @Nested
    class CardDetection {
        @Test
        void cellsKeepTheirWidths() {
            int[] cell = {11, 22};
            ScriptedReader.writesValue(0x80000001);
            assertEquals(0, JavaTQ640.qo_card(3, -1, cell));
            assertArrayEquals(new int[] {0x80000001, 22}, cell);
            assertArrayEquals(new long[] {3, -1}, ScriptedReader.lastScalars());

            ScriptedReader.writesValue(0xFEDC8000);
            assertEquals(0, JavaTQ640.qo_request(3, 0x52, cell));
            assertEquals(0x8000, cell[0]);
            assertEquals(0, JavaTQ640.qo_anticoll(3, 0, cell));
            assertEquals(0xFEDC8000, cell[0]);

            short[] sak = {-1, -2};
            ScriptedReader.writesValue(0x88);
            assertEquals(0, JavaTQ640.qo_select(3, 0, sak));
            assertArrayEquals(new short[] {136, -2}, sak);
        }

        @Test
        void aFailingCallStillWritesTheCellAndReturnsTheLibrarysStatus() {
            ScriptedReader.returns(4);
            int[] cell = {99};
            assertEquals(4, JavaTQ640.qo_readval(1, 2, cell));
            assertEquals(0, cell[0], "an untouched local gives 0");
        }

        @Test
        void initReturnsAllThirtyTwoBits() {
            ScriptedReader.returns(0x12345678);
            assertEquals(0x12345678, JavaTQ640.qo_init(1, 9600));
            assertArrayEquals(new long[] {1, 9600}, ScriptedReader.lastScalars());
            ScriptedReader.returns(-3);
            assertEquals(-3, JavaTQ640.qo_exit(0x7FFFFFFF));
            assertEquals("qo_exit", ScriptedReader.lastFunction());
        }
    }

    @Nested
    class KeysBlocksValues {
        @Test
        void writeSendsSixteenLowBytesAndReturnsTheStatus() {
            ScriptedReader.returns(5);
            char[] data = withHighBytes(20, 0xF8);
            assertEquals(5, JavaTQ640.qo_write(1, 8, data));
            int[] expected = new int[16];
            for (int i = 0; i < 16; i++) {
                expected[i] = (0xF8 + i) & 0xFF;
            }
            assertArrayEquals(bufferOf(expected), ScriptedReader.lastBuffer(0));
        }

        @Test
        void readDeliversSixteenBytesOrNothing() {
            ScriptedReader.writesBytes(bytes(0xC8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFF, 0x77));
            char[] data = new char[20];
            Arrays.fill(data, (char) 0xBEEF);
            assertEquals(0, JavaTQ640.qo_read(1, 4, data));
            assertEquals(200, data[0]);
            assertEquals(255, data[15]);
            assertEquals(0xBEEF, data[16]);

            ScriptedReader.returns(9);
            char[] untouched = withHighBytes(16, 0);
            assertEquals(-1, JavaTQ640.qo_read(1, 4, untouched));
            assertArrayEquals(withHighBytes(16, 0), untouched);
        }

        @Test
        void loadKeySendsSixBytes() {
            assertEquals(0, JavaTQ640.qo_load_key(1, 0, 4, new char[] {0x1FF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34}));
            assertArrayEquals(bufferOf(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF), ScriptedReader.lastBuffer(0));
        }
    }

    @Nested
    class CpuCard {
        @Test
        void aReplyIsDeliveredWholeOrNotAtAll() {
            ScriptedReader.writesReplyLength(3);
            ScriptedReader.writesBytes(bytes(0x3B, 0xFF, 0x90));
            short[] cell = {-1};
            char[] reply = new char[3];
            assertEquals(0, JavaTQ640.qo_cpureset(1, cell, reply));
            assertArrayEquals(new char[] {0x3B, 255, 0x90}, reply);
            assertEquals(3, cell[0]);

            char[] tooShort = {7, 7};
            assertEquals(-1, JavaTQ640.qo_cpuapdu(1, (short) 2, new char[] {0x100, 0xA4}, cell, tooShort));
            assertArrayEquals(new char[] {7, 7}, tooShort);
            assertEquals(3, cell[0]);
        }

        @Test
        void theExchangeSendsCountLowBytesAndAcceptsAnEmptyReply() {
            short[] cell = {5};
            assertEquals(0, JavaTQ640.qo_cpuapdusource(1, (short) 2, new char[] {0x1A5, 0x0B, 0xCC}, cell, new char[0]));
            assertEquals("qo_cpuapdusource", ScriptedReader.lastFunction());
            assertArrayEquals(bufferOf(0xA5, 0x0B), ScriptedReader.lastBuffer(0));
            assertEquals(0, cell[0]);
        }
    }

    @Nested
    class Peripherals {
        @Test
        void beepNarrowsToTheLowEightBits() {
            int[][] cases = {{300, 44}, {-1, 255}, {256, 0}};
            for (int[] c : cases) {
                JavaTQ640.qo_beep(1, c[0]);
                assertEquals(c[1], ScriptedReader.lastScalars()[1]);
            }
        }

        @Test
        void clockReadWritesEveryElement() {
            ScriptedReader.writesBytes(bytes(0x26, 0x12, 0x13));
            char[] data = new char[600];
            Arrays.fill(data, (char) 0x1111);
            assertEquals(0, JavaTQ640.qo_gettime(1, data));
            assertEquals(0x26, data[0]);
            assertEquals(0, data[3]);
            assertEquals(0, data[599]);
        }

        @Test
        void eepromMovesExactlyCountBytes() {
            ScriptedReader.writesBytes(bytes(1, 2, 3, 4, 5));
            char[] data = new char[10];
            Arrays.fill(data, (char) 9);
            assertEquals(0, JavaTQ640.qo_srd_eeprom(1, 0, 4, data));
            assertArrayEquals(new char[] {1, 2, 3, 4, 9, 9, 9, 9, 9, 9}, data);
            ScriptedReader.returns(3);
            assertEquals(3, JavaTQ640.qo_swr_eeprom(1, 0, 2, new char[] {0x141, 0x42, 0x43}));
            assertArrayEquals(bufferOf(0x41, 0x42), ScriptedReader.lastBuffer(0));
        }

        @Test
        void aTextKeepsItsTerminatingZero() {
            assertEquals(0, JavaTQ640.qo_disp_str(1, new char[511]));
            assertEquals(-1, JavaTQ640.qo_disp_str(1, new char[512]));
            assertEquals(1, ScriptedReader.callCount());
        }
    }
}
