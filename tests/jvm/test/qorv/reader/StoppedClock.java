package qorv.reader;

/**
 * The presence checks' clock, stopped for one test and moved only by it: what a check does
 * within a second of a command then never depends on how fast the test's JVM runs (under
 * emulation, or on a loaded machine, a second may pass between two statements).
 */
final class StoppedClock implements AutoCloseable {
    private long now;

    private StoppedClock() {
    }

    static StoppedClock stop() {
        StoppedClock stopped = new StoppedClock();
        Moment.clock = () -> stopped.now;
        return stopped;
    }

    void advance(long milliseconds) {
        now += milliseconds * 1_000_000L;
    }

    @Override
    public void close() {
        Moment.clock = System::nanoTime;
    }
}
