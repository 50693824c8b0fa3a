package qorv;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import java.util.function.IntUnaryOperator;
import org.junit.jupiter.api.Test;

/**
 * {@link SimulatorControl}'s native methods in a real JVM, under -Xcheck:jni (any JNI warning
 * fails the run): arrays that cannot be carried refused with BAD_ARGUMENT and left as they were,
 * nothing made on the reader; empty arrays, which HotSpot hands out as no real memory, carried
 * where the control surface takes them.
 */
class SimulatorControlTest {
    static byte[] bytes(int length, int value) {
        byte[] array = new byte[length];
        Arrays.fill(array, (byte) value);
        return array;
    }

    @Test
    void arraysThatCannotBeCarriedAreRefusedAndLeftAsTheyWere() {
        int port = SimulatorControl.attach(0);
        assertTrue(port >= SimulatorControl.FIRST_OWN_PORT, "attached: " + port);
        try {
            int cpu = SimulatorControl.addCpuCard(port, true, null);
            byte[] three = bytes(3, 1);
            byte[] fifteen = bytes(15, 2);
            byte[] seventeen = bytes(17, 3);
            byte[] error = bytes(64, 4);
            byte[] image = bytes((1 << 20) + 1, '#');
            Object[][] cases = {
                {"a null UID", (IntUnaryOperator) p -> SimulatorControl.addMemoryCard(p, 1, null)},
                {"a UID of 3 bytes", (IntUnaryOperator) p -> SimulatorControl.addMemoryCard(p, 1, three)},
                {"a null image", (IntUnaryOperator) p -> SimulatorControl.addMemoryCardImage(p, null, error)},
                {"no error array", (IntUnaryOperator) p -> SimulatorControl.addMemoryCardImage(p, bytes(1024, 0), null)},
                {"an image of 1 MiB and a byte", (IntUnaryOperator) p -> SimulatorControl.addMemoryCardImage(p, image,
                    error)},
                {"17 historical bytes", (IntUnaryOperator) p -> SimulatorControl.addCpuCard(p, true, seventeen)},
                {"a null DF name", (IntUnaryOperator) p -> SimulatorControl.addCpuFile(p, cpu, 0x5000, 0x3F00, true, 0,
                    null, new byte[0])},
                {"a DF name of 17 bytes", (IntUnaryOperator) p -> SimulatorControl.addCpuFile(p, cpu, 0x5000, 0x3F00, true,
                    0, seventeen, new byte[0])},
                {"a null EF content", (IntUnaryOperator) p -> SimulatorControl.addCpuFile(p, cpu, 0x5001, 0x3F00, false, 0,
                    new byte[0], null)},
                {"a block read into 15 bytes", (IntUnaryOperator) p -> SimulatorControl.readBlock(p, 0, 4, fifteen)},
                {"a block written from 17 bytes", (IntUnaryOperator) p -> SimulatorControl.writeBlock(p, 0, 4, seventeen)},
                {"a block written from null", (IntUnaryOperator) p -> SimulatorControl.writeBlock(p, 0, 4, null)},
            };
            for (Object[] each : cases) {
                assertEquals(SimulatorControl.BAD_ARGUMENT, ((IntUnaryOperator) each[1]).applyAsInt(port), (String) each[0]);
            }
            assertArrayEquals(bytes(3, 1), three);
            assertArrayEquals(bytes(15, 2), fifteen);
            assertArrayEquals(bytes(17, 3), seventeen);
            assertArrayEquals(bytes(64, 4), error, "the error array holds no reason: nothing was read");
            assertEquals(cpu + 1, SimulatorControl.addCpuCard(port, false, new byte[0]), "nothing was made before");

            // Empty arrays are carried: an EF with no content, a DF with no name, no historical bytes.
            assertEquals(0, SimulatorControl.addCpuFile(port, cpu, 0x5000, 0x3F00, true, 0, new byte[0], new byte[0]));
            assertEquals(0, SimulatorControl.addCpuFile(port, cpu, 0x5001, 0x5000, false, 1, new byte[0], new byte[0]));
            assertEquals(0, SimulatorControl.readFile(port, cpu, 0x5001, new byte[0]));
            assertEquals(SimulatorControl.NOT_AN_IMAGE, SimulatorControl.addMemoryCardImage(port, new byte[0], new byte[0]),
                "an empty image, and no room for why");
        } finally {
            assertEquals(0, SimulatorControl.detach(port));
        }
    }
}
