package qorv;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicLong;
import org.junit.jupiter.api.Test;

/**
 * Several threads calling through the simulated reader at once, on readers of their own and on
 * a shared one, each checking that its results are its own; then the process's resident memory
 * must not have grown beyond a small margin, as it would with a leaked array copy per call.
 */
class StressTest {
    static final int OWN_READERS = 4;
    static final int SHARED_CALLERS = 2;
    static final int SHARED_PORT = 15;
    static final long MARGIN_KB = 12 * 1024;

    final AtomicLong calls = new AtomicLong();
    final AtomicLong mismatches = new AtomicLong();

    static long residentKb() throws Exception {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        }
        throw new IllegalStateException("no VmRSS");
    }

    void check(boolean same) {
        if (!same) {
            mismatches.incrementAndGet();
        }
    }

    /** A caller with a reader of its own: write, read back and compare a block, 4 calls a round. */
    void ownReader(int port, int rounds) {
        int handle = JavaTQ640.qo_init(port, 9600);
        check(handle == port);
        int[] uid = new int[1];
        check(JavaTQ640.qo_card(handle, 1, uid) == 0);
        JavaTQ640.qo_load_key(handle, 0, 2, new char[] {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        check(JavaTQ640.qo_authentication(handle, 0, 2) == 0);
        check(JavaTQ640.qo_initval(handle, 9, port) == 0);
        char[] block = new char[16];
        char[] back = new char[16];
        char[] clock = new char[7];
        int[] value = new int[1];
        for (int round = 0; round < rounds; round++) {
            for (int i = 0; i < 16; i++) {
                block[i] = (char) ((port * 31 + round + i) & 0xFF);
            }
            check(JavaTQ640.qo_write(handle, 8, block) == 0);
            check(JavaTQ640.qo_read(handle, 8, back) == 0 && java.util.Arrays.equals(block, back));
            check(JavaTQ640.qo_gettime(handle, clock) == 0);
            check(JavaTQ640.qo_readval(handle, 9, value) == 0 && value[0] == port);
            calls.addAndGet(4);
        }
        check(JavaTQ640.qo_exit(handle) == 0);
    }

    /** A caller on the shared reader: its own EEPROM range, written and read back. */
    void sharedReader(int handle, int caller, int rounds) {
        char[] bytes = new char[64];
        char[] back = new char[64];
        for (int round = 0; round < rounds; round++) {
            for (int i = 0; i < bytes.length; i++) {
                bytes[i] = (char) ((caller * 7 + round + i) & 0xFF);
            }
            check(JavaTQ640.qo_swr_eeprom(handle, caller * 64, 64, bytes) == 0);
            check(JavaTQ640.qo_srd_eeprom(handle, caller * 64, 64, back) == 0
                && java.util.Arrays.equals(bytes, back));
            calls.addAndGet(2);
        }
    }

    void run(int rounds) throws InterruptedException {
        int shared = JavaTQ640.qo_init(SHARED_PORT, 9600);
        check(shared == SHARED_PORT);
        List<Thread> threads = new ArrayList<>();
        for (int i = 0; i < OWN_READERS; i++) {
            int port = 5 + i;
            threads.add(new Thread(() -> ownReader(port, rounds)));
        }
        for (int caller = 0; caller < SHARED_CALLERS; caller++) {
            int id = caller;
            threads.add(new Thread(() -> sharedReader(shared, id, rounds)));
        }
        threads.forEach(Thread::start);
        for (Thread thread : threads) {
            thread.join();
        }
        check(JavaTQ640.qo_exit(shared) == 0);
    }

    @Test
    void aMillionCallsLeaveNothingBehind() throws Exception {
        run(20_000);  // warm-up: compiled code, grown heap
        System.gc();
        long before = residentKb();
        long warmUpCalls = calls.get();
        run(60_000);
        System.gc();
        long after = residentKb();
        long measured = calls.get() - warmUpCalls;
        System.out.printf("stress: %d calls measured (%d in all), resident %d kB before, %d kB after%n",
            measured, calls.get(), before, after);
        assertEquals(0, mismatches.get(), "results that were not the caller's own");
        assertTrue(measured >= 1_000_000, "calls made: " + measured);
        assertTrue(after - before < MARGIN_KB, "resident memory grew by " + (after - before) + " kB");
    }
}
