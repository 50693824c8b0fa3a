package qorv.bench;

import java.util.Arrays;

/** Times an operation in this JVM: a warm-up of a second, then the median of 9 batches of about 100 ms. */
final class Timing {
    static final long WARM_UP_NANOS = 1_000_000_000L;
    static final int BATCHES = 9;

    interface Operation {
        void run() throws Exception;
    }

    private Timing() {
    }

    static double nanosPerOperation(Operation operation) throws Exception {
        long done = 0;
        long start = System.nanoTime();
        while (System.nanoTime() - start < WARM_UP_NANOS) {
            operation.run();
            done++;
        }
        long perBatch = Math.max(1, done / 10);
        double[] nanos = new double[BATCHES];
        for (int batch = 0; batch < BATCHES; batch++) {
            long batchStart = System.nanoTime();
            for (long i = 0; i < perBatch; i++) {
                operation.run();
            }
            nanos[batch] = (double) (System.nanoTime() - batchStart) / perBatch;
        }
        Arrays.sort(nanos);
        return nanos[BATCHES / 2];
    }

    static void check(boolean holds, String what) {
        if (!holds) {
            throw new IllegalStateException(what);
        }
    }
}
