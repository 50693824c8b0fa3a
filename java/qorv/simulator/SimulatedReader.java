package qorv.simulator;

import java.time.Duration;
import java.time.LocalDateTime;
import java.util.ArrayList;
import java.util.List;
import qorv.SimulatorControl;
import qorv.reader.Reader;
import qorv.reader.ReaderException;

/**
 * A simulated reader a test attaches on a port of its own and controls from outside, while the
 * program under test drives it through {@link qorv.JavaTQ640} or {@link Reader} as it would a
 * real one: the cards in its field (made as the test wants them, put in and taken out now or at
 * a chosen moment, a write cut short by a card leaving), its clock, and a look at the cards
 * afterwards.
 *
 * <pre>{@code
 * try (SimulatedReader simulated = SimulatedReader.attach()) {
 *     SimulatedMemoryCard card = simulated.insert(MemoryCardBuilder.oneK("04A1B2C3").value(4, 1000));
 *     simulated.during(ReaderCall.TRANSFER).takeOut(card, Interruption.OLD_BYTES);
 *     new Purse(simulated.port()).charge(250);    // the program under test
 *     assertEquals(1000, card.value(4));
 * }
 * }</pre>
 *
 * <p>Each attached reader is a port of its own (17 or more, unless one of 1 to 16 is asked for)
 * with a field, cards and clock of its own: tests running side by side, each with its own
 * reader, never see each other's cards. Up to 48 such readers are attached at a time. The cards, field and clock stay while the program opens and closes the
 * port: a card keeps what was written to it, and loses its state (selection, authentication)
 * when the program opens the reader again, as at power-up. The environment's settings of the
 * simulated reader ({@code QORV_SIM_CARD}, {@code QORV_SIM_FIELD_FILE}, ...) do not reach an
 * attached reader; {@code QORV_SIM_TRACE=1} still prints its calls.
 *
 * <p>The reader library loaded must be the simulated one; with none named, the first use loads
 * the jar's (see {@link SimulatorControl}).
 */
public final class SimulatedReader implements AutoCloseable {
    private final int port;
    private boolean closed;
    private final List<Reader> opened = new ArrayList<>();

    private SimulatedReader(int port) {
        this.port = port;
    }

    /**
     * Attaches a simulated reader on a port of its own, 17 or more, its field empty, its clock
     * running with the host's. A port is never handed out twice in a JVM: a program that kept a
     * reader open on an earlier test's port finds it closed.
     *
     * @return the reader
     * @throws IllegalStateException if 48 readers of this kind are attached in this JVM already
     * @throws UnsatisfiedLinkError if the reader library loaded is not the simulated one
     */
    public static SimulatedReader attach() {
        int port = SimulatorControl.attach(0);
        if (port == SimulatorControl.PORT_TAKEN) {
            throw new IllegalStateException("attaching a simulated reader failed (control status " + port + "): "
                + SimulatorControl.OWN_READERS + " are attached already, the most at a time; close those no longer"
                + " needed");
        }
        return new SimulatedReader(Statuses.check(port, "attaching a simulated reader"));
    }

    /**
     * Attaches a simulated reader on one of ports 1 to 16, for a program that opens a port of its
     * own choosing; two tests on one port then cannot run at the same time.
     *
     * @param port 1 to 16
     * @return the reader
     * @throws IllegalArgumentException unless the port is 1 to 16
     * @throws IllegalStateException if the port is open, or a simulated reader is attached there
     * @throws UnsatisfiedLinkError if the reader library loaded is not the simulated one
     */
    public static SimulatedReader attach(int port) {
        if (port < 1 || port >= SimulatorControl.FIRST_OWN_PORT) {
            throw new IllegalArgumentException("a simulated reader attached on a port of the test's choosing is on port"
                + " 1 to " + (SimulatorControl.FIRST_OWN_PORT - 1) + ", not " + port + "; attach() gives a port of its"
                + " own");
        }
        return new SimulatedReader(Statuses.check(SimulatorControl.attach(port),
            "attaching a simulated reader on port " + port));
    }

    /**
     * The reader's port: what the program under test opens ({@code Reader.open(port)},
     * {@code qo_init(port, baud)}).
     *
     * @return the port
     */
    public int port() {
        return port;
    }

    private void ensureOpen() {
        if (closed) {
            throw new IllegalStateException("the simulated reader on port " + port + " is closed");
        }
    }

    /**
     * Opens the reader as a program does, for a test that drives it through {@link Reader}; it is
     * closed with this one, if not before.
     *
     * @return the reader, open
     * @throws IllegalStateException if this simulated reader is closed
     * @throws ReaderException if the port is open already
     */
    public synchronized Reader open() {
        ensureOpen();
        Reader reader = Reader.open(port);
        opened.add(reader);
        return reader;
    }

    /**
     * Makes a memory card and puts it into the field, beside any there.
     *
     * @param card the card to make
     * @return the card
     * @throws NullPointerException if {@code card} is null
     * @throws IllegalArgumentException if the card cannot be made (an image refused, say, or a
     *     UID of another card of this reader's)
     * @throws IllegalStateException if the reader is closed, or knows 16 cards already
     */
    public synchronized SimulatedMemoryCard insert(MemoryCardBuilder card) {
        SimulatedMemoryCard made = add(card);
        made.putIn();
        return made;
    }

    /**
     * Makes a memory card, out of the field, to be put in later.
     *
     * @param card the card to make
     * @return the card
     * @throws NullPointerException if {@code card} is null
     * @throws IllegalArgumentException if the card cannot be made
     * @throws IllegalStateException if the reader is closed, or knows 16 cards already
     */
    public synchronized SimulatedMemoryCard add(MemoryCardBuilder card) {
        if (card == null) {
            throw new NullPointerException("card is null");
        }
        ensureOpen();
        return new SimulatedMemoryCard(this, card.make(port));
    }

    /**
     * Makes a CPU card and puts it into the contact slot.
     *
     * @param card the card to make
     * @return the card
     * @throws NullPointerException if {@code card} is null
     * @throws IllegalArgumentException if a file cannot be added
     * @throws IllegalStateException if the reader is closed, knows 16 cards already, or another
     *     CPU card is in the slot
     */
    public synchronized SimulatedCpuCard insert(CpuCardBuilder card) {
        SimulatedCpuCard made = add(card);
        made.putIn();
        return made;
    }

    /**
     * Makes a CPU card, out of the slot, to be put in later.
     *
     * @param card the card to make
     * @return the card
     * @throws NullPointerException if {@code card} is null
     * @throws IllegalArgumentException if a file cannot be added
     * @throws IllegalStateException if the reader is closed, or knows 16 cards already
     */
    public synchronized SimulatedCpuCard add(CpuCardBuilder card) {
        if (card == null) {
            throw new NullPointerException("card is null");
        }
        ensureOpen();
        return new SimulatedCpuCard(this, card.make(port));
    }

    /**
     * The moment the program has made {@code calls} more reader calls on this port (of any of
     * the 33 functions, {@code qo_init} included), right after the last of them.
     *
     * @param calls how many calls, 0 for now
     * @return the moment, to put a card in or take one out then
     * @throws IllegalArgumentException if {@code calls} is negative
     */
    public When afterCalls(int calls) {
        if (calls < 0) {
            throw new IllegalArgumentException("calls is 0 or more, not " + calls);
        }
        return new When(calls, null);
    }

    /**
     * The program's next call of {@code call} on this port: a card put in then is there for that
     * call; one taken out leaves during it, and the call gets no answer from it.
     *
     * @param call the reader function
     * @return the moment, to put a card in or take one out then
     * @throws NullPointerException if {@code call} is null
     */
    public When during(ReaderCall call) {
        if (call == null) {
            throw new NullPointerException("call is null");
        }
        return new When(0, call);
    }

    When now() {
        return new When(0, null);
    }

    /**
     * A moment chosen for a card to come or go. Events for the same moment happen in the order
     * they were asked for.
     */
    public final class When {
        private final int calls;
        private final ReaderCall call;

        When(int calls, ReaderCall call) {
            this.calls = calls;
            this.call = call;
        }

        /**
         * Takes the card out of the field then. During a call that writes to this card (a
         * memory card's {@code qo_write}, {@code qo_initval} or {@code qo_transfer}), say what
         * the write leaves: {@link #takeOut(SimulatedCard, Interruption)}. A CPU card taken out
         * during a command leaves it not carried out.
         *
         * @param card the card
         * @throws NullPointerException if {@code card} is null
         * @throws IllegalArgumentException if the card is another reader's, or the moment is
         *     during a write to this memory card
         * @throws IllegalStateException if the reader is closed
         */
        public void takeOut(SimulatedCard card) {
            if (card instanceof SimulatedMemoryCard && call != null && call.writes() == ReaderCall.Writes.MEMORY_CARD) {
                throw new IllegalArgumentException("the card leaves during " + call + ", which writes to it: say"
                    + " what the write leaves, Interruption.OLD_BYTES, NEW_BYTES or torn(n)");
            }
            schedule(card, SimulatorControl.TAKE_OUT, SimulatorControl.NO_OUTCOME_GIVEN, 0);
        }

        /**
         * Takes the card out during a call that writes to it, the write leaving what
         * {@code leaves} says; the call gets no answer (status 1).
         *
         * @param card the card
         * @param leaves what the write leaves on the card
         * @throws NullPointerException if an argument is null
         * @throws IllegalArgumentException if the card is another reader's, the moment is not
         *     during a call that writes to this card, or a CPU card's command is to be torn
         * @throws IllegalStateException if the reader is closed
         */
        public void takeOut(SimulatedCard card, Interruption leaves) {
            if (leaves == null) {
                throw new NullPointerException("leaves is null");
            }
            boolean writesToIt = call != null && (card instanceof SimulatedMemoryCard
                ? call.writes() == ReaderCall.Writes.MEMORY_CARD : call.writes() == ReaderCall.Writes.CPU_CARD);
            if (!writesToIt) {
                throw new IllegalArgumentException((call == null ? "that moment is no call"
                    : call + " writes nothing to the " + (card instanceof SimulatedMemoryCard ? "memory" : "CPU")
                    + " card" + (call.writes() == ReaderCall.Writes.NOTHING && card instanceof SimulatedMemoryCard
                        && call.function().matches("qo_(increment|decrement|restore)")
                        ? " (only to its transfer register, which leaves with it)" : ""))
                    + ": take the card out without an Interruption");
            }
            if (card instanceof SimulatedCpuCard && leaves.isTorn()) {
                throw new IllegalArgumentException("a CPU card's command is cut whole: OLD_BYTES or NEW_BYTES");
            }
            schedule(card, SimulatorControl.TAKE_OUT, leaves.outcome, leaves.newBytes);
        }

        /**
         * Puts the card into the field then; a CPU card takes the place of any in the slot.
         *
         * @param card the card
         * @throws NullPointerException if {@code card} is null
         * @throws IllegalArgumentException if the card is another reader's
         * @throws IllegalStateException if the reader is closed, or (now) another CPU card is in
         *     the slot
         */
        public void putIn(SimulatedCard card) {
            schedule(card, SimulatorControl.PUT_IN, SimulatorControl.NO_OUTCOME_GIVEN, 0);
        }

        private void schedule(SimulatedCard card, int action, int outcome, int tornBytes) {
            if (card == null) {
                throw new NullPointerException("card is null");
            }
            if (card.reader != SimulatedReader.this) {
                throw new IllegalArgumentException("the " + card.kind() + " is the simulated reader's on port "
                    + card.reader.port + ", not this one's on port " + port);
            }
            synchronized (SimulatedReader.this) {
                ensureOpen();
                Statuses.check(SimulatorControl.schedule(port, card.id, action, calls, call == null ? null
                    : call.function(), outcome, tornBytes), (action == SimulatorControl.PUT_IN ? "putting in" : "taking out")
                    + " the " + card.kind());
            }
        }
    }

    /**
     * How many of the events asked for have not happened yet: a test may check that the program
     * reached the moment chosen.
     *
     * @return the count
     * @throws IllegalStateException if the reader is closed
     */
    public synchronized int pendingEvents() {
        ensureOpen();
        return Statuses.check(SimulatorControl.pendingEvents(port), "counting the events");
    }

    /**
     * How many reader calls the program has made on this port since it was attached.
     *
     * @return the count
     * @throws IllegalStateException if the reader is closed
     */
    public synchronized long calls() {
        ensureOpen();
        long calls = SimulatorControl.calls(port);
        if (calls < 0) {
            Statuses.check((int) calls, "counting the calls");
        }
        return calls;
    }

    private static final LocalDateTime EPOCH = LocalDateTime.of(2000, 1, 1, 0, 0);
    private static final long CENTURY = Duration.between(EPOCH, EPOCH.plusYears(100)).getSeconds();

    private static long secondsOf(LocalDateTime time) {
        if (time == null) {
            throw new NullPointerException("time is null");
        }
        if (time.getYear() < 2000 || time.getYear() > 2099) {
            throw new IllegalArgumentException("the reader's clock holds years 2000 to 2099, not " + time);
        }
        return Duration.between(EPOCH, time).getSeconds();
    }

    /**
     * Sets the reader's clock and holds it there: it stands still until the test moves it
     * ({@link #advanceClock}) or the program sets it, so that what the program reads is known.
     *
     * @param time the date and time, to the second
     * @throws NullPointerException if {@code time} is null
     * @throws IllegalArgumentException if its year is not 2000 to 2099
     * @throws IllegalStateException if the reader is closed
     */
    public synchronized void setClock(LocalDateTime time) {
        long seconds = secondsOf(time);
        ensureOpen();
        Statuses.check(SimulatorControl.setClock(port, seconds, true), "setting the clock");
    }

    /**
     * Sets the reader's clock, which then runs on with the host's, as a real reader's does.
     *
     * @param time the date and time, to the second
     * @throws NullPointerException if {@code time} is null
     * @throws IllegalArgumentException if its year is not 2000 to 2099
     * @throws IllegalStateException if the reader is closed
     */
    public synchronized void setClockRunning(LocalDateTime time) {
        long seconds = secondsOf(time);
        ensureOpen();
        Statuses.check(SimulatorControl.setClock(port, seconds, false), "setting the clock");
    }

    /**
     * Moves the reader's clock on (a negative duration: back), to the second; after
     * 2099-12-31 23:59:59 it reads 2000-01-01 00:00:00, as clock chips with two-digit years do.
     *
     * @param by how far
     * @throws NullPointerException if {@code by} is null
     * @throws IllegalArgumentException if it is more than a hundred years either way
     * @throws IllegalStateException if the reader is closed
     */
    public synchronized void advanceClock(Duration by) {
        if (by == null) {
            throw new NullPointerException("by is null");
        }
        if (Math.abs(by.getSeconds()) > CENTURY) {
            throw new IllegalArgumentException("the clock moves up to a hundred years at a time, not " + by);
        }
        ensureOpen();
        Statuses.check(SimulatorControl.advanceClock(port, by.getSeconds()), "moving the clock");
    }

    /**
     * What the reader's clock reads now, as {@link Reader#clock()} would give it.
     *
     * @return the date and time, 2000 to 2099
     * @throws IllegalStateException if the reader is closed
     */
    public synchronized LocalDateTime clock() {
        ensureOpen();
        long seconds = SimulatorControl.clock(port);
        if (seconds < 0) {
            Statuses.check((int) seconds, "reading the clock");
        }
        return EPOCH.plusSeconds(Math.floorMod(seconds, CENTURY));
    }

    /**
     * Closes the readers {@link #open()} opened and detaches this one: the port is free again,
     * and a program still holding it open finds it closed (status 12). Closing again does
     * nothing.
     */
    @Override
    public synchronized void close() {
        if (closed) {
            return;
        }
        closed = true;
        for (Reader reader : opened) {
            try {
                reader.close();
            } catch (ReaderException e) {
                // detached below all the same
            }
        }
        SimulatorControl.detach(port);
    }

    /**
     * Says which reader this is.
     *
     * @return such as "simulated reader on port 17"
     */
    @Override
    public String toString() {
        return "simulated reader on port " + port;
    }
}
