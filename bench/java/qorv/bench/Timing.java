package qorv.bench;

import java.util.Arrays;

/**
 * Times work in this JVM as batches that take turns: 9 rounds of one batch of each, so that the
 * machine's drift weighs on all of them alike, and the median batch of each.
 */
final class Timing {
    /**
     * make test's short run (-Dbench.short=true): every part once and briefly, to see that each
     * completes and the report is written; its figures mean nothing.
     */
    static final boolean SHORT = Boolean.getBoolean("bench.short");
    static final long WARM_UP_NANOS = SHORT ? 20_000_000L : 1_000_000_000L;
    static final int BATCHES = SHORT ? 1 : 9;

    /** {@code count} repetitions of the timed work, returning what they computed, for a checksum. */
    interface Batch {
        long run(long count) throws Exception;
    }

    interface Operation {
        void run() throws Exception;
    }

    private Timing() {
    }

    /**
     * The median ns per repetition of each of {@code batches}, {@code perBatch[i]} repetitions a
     * batch; what the batches return is added to {@code checksum[0]}.
     */
    static double[] medianNanos(long[] perBatch, long[] checksum, Batch... batches) throws Exception {
        double[][] nanos = new double[batches.length][BATCHES];
        for (int batch = 0; batch < BATCHES; batch++) {
            for (int i = 0; i < batches.length; i++) {
                long start = System.nanoTime();
                checksum[0] += batches[i].run(perBatch[i]);
                nanos[i][batch] = (double) (System.nanoTime() - start) / perBatch[i];
            }
        }
        double[] medians = new double[batches.length];
        for (int i = 0; i < batches.length; i++) {
            Arrays.sort(nanos[i]);
            medians[i] = nanos[i][BATCHES / 2];
        }
        return medians;
    }

    /**
     * The ns per operation of each of {@code operations}: each warms up for a second, which
     * sizes its batches to about 100 ms, then the batches take turns.
     */
    static double[] nanosPerOperation(Operation... operations) throws Exception {
        long[] perBatch = new long[operations.length];
        Batch[] batches = new Batch[operations.length];
        for (int i = 0; i < operations.length; i++) {
            Operation operation = operations[i];
            long done = 0;
            long start = System.nanoTime();
            while (System.nanoTime() - start < WARM_UP_NANOS) {
                operation.run();
                done++;
            }
            perBatch[i] = Math.max(1, done / 10);
            batches[i] = count -> {
                for (long n = 0; n < count; n++) {
                    operation.run();
                }
                return 0;
            };
        }
        return medianNanos(perBatch, new long[1], batches);
    }

    static void check(boolean holds, String what) {
        if (!holds) {
            throw new IllegalStateException(what);
        }
    }
}
