package qorv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import org.junit.jupiter.api.Test;

/**
 * Run with QORV_SIM_CARD naming a file and QORV_SIM_SAVE=1: the simulated reader loads a raw
 * 1024-byte dump, and writes the card back on close byte for byte, with the changes made.
 */
class CardImageTest {
    @Test
    void aRawDumpLoadsAndIsSavedBack() throws Exception {
        Path path = Paths.get(System.getenv("QORV_SIM_CARD"));
        byte[] image = new byte[1024];
        byte[] uid = {0x0A, 0x0B, 0x0C, 0x0D};
        System.arraycopy(uid, 0, image, 0, 4);
        image[4] = (byte) (0x0A ^ 0x0B ^ 0x0C ^ 0x0D);
        image[5] = 0x08;
        image[6] = 0x04;
        for (int sector = 0; sector < 16; sector++) {
            int trailer = (sector * 4 + 3) * 16;
            for (int i = 0; i < 16; i++) {
                image[trailer + i] = (byte) 0xFF;
            }
            image[trailer + 6] = (byte) 0xFF;
            image[trailer + 7] = 0x07;
            image[trailer + 8] = (byte) 0x80;
            image[trailer + 9] = 0x69;
        }
        for (int i = 16 * 9; i < 16 * 10; i++) {
            image[i] = (byte) i;  // block 9 holds data of its own
        }
        Files.write(path, image);

        int handle = JavaTQ640.qo_init(4, 9600);
        assertEquals(4, handle);
        int[] cell = new int[1];
        assertEquals(0, JavaTQ640.qo_card(handle, 1, cell));
        assertEquals(0x0D0C0B0A, cell[0]);
        JavaTQ640.qo_load_key(handle, 0, 2, new char[] {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        assertEquals(0, JavaTQ640.qo_authentication(handle, 0, 2));
        char[] block = new char[16];
        assertEquals(0, JavaTQ640.qo_read(handle, 9, block));
        assertEquals(0x90, block[0]);
        char[] written = "saved by qo_exit".toCharArray();
        assertEquals(0, JavaTQ640.qo_write(handle, 10, written));
        assertEquals(0, JavaTQ640.qo_exit(handle));

        for (int i = 0; i < 16; i++) {
            image[16 * 10 + i] = (byte) written[i];
        }
        assertArrayEquals(image, Files.readAllBytes(path));
    }
}
