package qorv.bench;

import java.util.Arrays;

/** Times operations in this JVM. */
final class Timing {
    static final long WARM_UP_NANOS = 1_000_000_000L;
    static final int BATCHES = 9;

    interface Operation {
        void run() throws Exception;
    }

    private Timing() {
    }

    /**
     * The ns per operation of each of {@code operations}, whose batches take turns so that the
     * machine's drift weighs on them alike: each warms up for a second, then 9 rounds of a batch
     * of about 100 ms each; the median batch of each.
     */
    static double[] nanosPerOperation(Operation... operations) throws Exception {
        long[] perBatch = new long[operations.length];
        for (int i = 0; i < operations.length; i++) {
            long done = 0;
            long start = System.nanoTime();
            while (System.nanoTime() - start < WARM_UP_NANOS) {
                operations[i].run();
                done++;
            }
            perBatch[i] = Math.max(1, done / 10);
        }
        double[][] nanos = new double[operations.length][BATCHES];
        for (int batch = 0; batch < BATCHES; batch++) {
            for (int i = 0; i < operations.length; i++) {
                long batchStart = System.nanoTime();
                for (long n = 0; n < perBatch[i]; n++) {
                    operations[i].run();
                }
                nanos[i][batch] = (double) (System.nanoTime() - batchStart) / perBatch[i];
            }
        }
        double[] medians = new double[operations.length];
        for (int i = 0; i < operations.length; i++) {
            Arrays.sort(nanos[i]);
            medians[i] = nanos[i][BATCHES / 2];
        }
        return medians;
    }

    static void check(boolean holds, String what) {
        if (!holds) {
            throw new IllegalStateException(what);
        }
    }
}
