package qorv.tool;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static qorv.testing.Carriers.chars;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import qorv.JavaTQ640;
import qorv.reader.CpuCard;
import qorv.reader.Hex;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.reader.ReaderException;
import qorv.testing.ApiCardSession;
import qorv.testing.CardSession;

/**
 * The reader library over PC/SC in the simulator's place: the same Java code, unchanged, over
 * pcscd and the virtual reader, which serves the simulated cards from another process. Runs
 * inside the PC/SC test rig with -Djavatq640.reader naming lib/pcsc/libqorv32.so.
 */
class PcscReaderTest {
    static final char[] DEFAULT_KEY = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static final int NOT_SUPPORTED = 15;

    @TempDir
    Path temp;

    static void field(String state) throws Exception {
        Files.write(Paths.get(System.getProperty("test.field")), (state + "\n").getBytes(StandardCharsets.US_ASCII));
    }

    /** Waits until pcscd has both cards again (after a test took them out), up to 15 s. */
    @BeforeEach
    void bothCardsInTheirSlots() throws Exception {
        int handle = JavaTQ640.qo_init(9, 9600);
        try {
            short[] length = new short[1];
            char[] atr = new char[255];
            int[] uid = new int[1];
            int card = -1;
            int cpu = -1;
            for (int i = 0; i < 150; i++) {
                card = JavaTQ640.qo_card(handle, 1, uid);
                cpu = JavaTQ640.qo_cpureset(handle, length, atr);
                if (card == 0 && cpu == 0) {
                    return;
                }
                Thread.sleep(100);
            }
            throw new IllegalStateException("the cards did not come back to their slots: qo_card " + card
                + ", qo_cpureset " + cpu);
        } finally {
            JavaTQ640.qo_exit(handle);
        }
    }

    /**
     * The demo's session through the 33 methods, the same assertions as over the simulator; then
     * what PC/SC adds: refusals, value transfers, and the peripherals it has no commands for.
     */
    @Test
    void theDemosSession() throws Exception {
        int handle = JavaTQ640.qo_init(1, 9600);
        assertEquals(1, handle);
        try {
            CardSession.run(handle);

            int[] uid = new int[1];
            char[] block = "Hello, card 0001".toCharArray();
            assertEquals(1, JavaTQ640.qo_card(handle, 0, uid), "a card in session does not answer a request");
            assertEquals(0, JavaTQ640.qo_card(handle, 0, uid), "and is found again");
            assertEquals(0, JavaTQ640.qo_authentication(handle, 0, 1));
            assertEquals(4, JavaTQ640.qo_write(handle, 8, block), "sector 2 is not authenticated");
            assertEquals(2, JavaTQ640.qo_authentication(handle, 0, 1), "and that ended the session");
            assertEquals(0, JavaTQ640.qo_card(handle, 0, uid));
            assertEquals(0, JavaTQ640.qo_authentication(handle, 0, 1));

            int[] value = new int[1];
            assertEquals(0, JavaTQ640.qo_restore(handle, 5));
            assertEquals(0, JavaTQ640.qo_transfer(handle, 6));
            assertEquals(0, JavaTQ640.qo_readval(handle, 6, value));
            assertEquals(125, value[0]);
            assertEquals(0, JavaTQ640.qo_decrement(handle, 6, 5));
            assertEquals(NOT_SUPPORTED, JavaTQ640.qo_transfer(handle, 5), "a decrement transferred elsewhere");
            assertEquals(6, JavaTQ640.qo_readval(handle, 4, value), "block 4 holds no value");

            assertEquals(0, JavaTQ640.qo_load_key(handle, 0, 2, chars(1, 2, 3, 4, 5, 6)));
            assertEquals(0, JavaTQ640.qo_card(handle, 1, uid));
            assertEquals(3, JavaTQ640.qo_authentication(handle, 0, 2), "a wrong key");

            assertEquals(NOT_SUPPORTED, JavaTQ640.qo_beep(handle, 10));
            assertEquals(NOT_SUPPORTED, JavaTQ640.qo_disp_str(handle, "WELCOME".toCharArray()));
            assertEquals(NOT_SUPPORTED, JavaTQ640.qo_setbright(handle, 3));
            assertEquals(NOT_SUPPORTED, JavaTQ640.qo_swr_eeprom(handle, 0, 4, new char[4]));
            assertEquals(-1, JavaTQ640.qo_gettime(handle, new char[7]), "a read that fails is -1");
        } finally {
            assertEquals(0, JavaTQ640.qo_exit(handle));
        }
    }

    /** The Java API's session, unchanged; the peripherals say they are not supported. */
    @Test
    void theJavaApisSession() {
        try (Reader reader = Reader.open(2)) {
            MemoryCard card = reader.findCard();
            assertEquals("C25A197E", card.uidHex());
            ApiCardSession.writeReadAndCount(card, 1, 5, 6);
            CpuCard cpu = reader.resetCpuCard();
            assertArrayEquals(Hex.parse("6F 11 80 02 00 40 82 01 01 83 02 00 01 88 01 08 8A 01 05 90 00"), cpu.transmit(Hex.parse("00A4 0000 02 0001")),
                "the FCI, which waited behind 61xx");
            ReaderException beep = assertThrows(ReaderException.class, () -> reader.beep(1));
            assertEquals(NOT_SUPPORTED, beep.status());
        }
    }

    String run(int expected, String... args) {
        ToolRun run = ToolRun.of(args);
        String said = run.out + run.err;
        assertEquals(expected, run.status, said);
        return said;
    }

    /** The tool's dump and restore, over PC/SC. */
    @Test
    void theToolsDumpAndRestore() throws Exception {
        Path dump = temp.resolve("card.bin");
        run(0, "--port", "3", "dump", dump.toString());
        byte[] image = Files.readAllBytes(dump);
        assertEquals(1024, image.length);
        assertEquals(0x7E, image[3] & 0xFF);
        for (int i = 0; i < 16; i++) {
            image[8 * 16 + i] = (byte) (0xB0 + i);
        }
        Files.write(dump, image);
        run(0, "--port", "3", "restore", dump.toString());
        assertTrue(run(0, "--port", "3", "read", "8").contains("block 8: B0 B1 B2"));
    }

    /** A card taken out during a session: "no card", as the simulator says it. */
    @Test
    void aCardTakenOutIsNoCard() throws Exception {
        int handle = JavaTQ640.qo_init(4, 9600);
        assertEquals(4, handle);
        try {
            int[] uid = new int[1];
            assertEquals(0, JavaTQ640.qo_card(handle, 1, uid));
            assertEquals(0, JavaTQ640.qo_load_key(handle, 0, 1, DEFAULT_KEY));
            assertEquals(0, JavaTQ640.qo_authentication(handle, 0, 1));
            field("empty");
            Thread.sleep(500);
            assertEquals(1, JavaTQ640.qo_write(handle, 4, new char[16]), "the command that finds it gone");
            Thread.sleep(1000);  // pcscd's next poll of the reader
            assertEquals(1, JavaTQ640.qo_card(handle, 1, uid), "and every one after it");
        } finally {
            field("card");
            JavaTQ640.qo_exit(handle);
        }
    }
}
