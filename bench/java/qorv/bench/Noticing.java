package qorv.bench;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.ThreadLocalRandom;
import javax.smartcardio.Card;
import javax.smartcardio.CardChannel;
import javax.smartcardio.CardTerminal;
import javax.smartcardio.CommandAPDU;
import javax.smartcardio.CardTerminals;
import javax.smartcardio.TerminalFactory;
import qorv.reader.Hex;
import qorv.smartcardio.JavaTQ640Provider;

/**
 * How long after a card enters or leaves the field a wait returns: for each of
 * waitForCardPresent, waitForCardAbsent and waitForChange, 50 samples from the moment the
 * simulated field changes (the file QORV_SIM_FIELD_FILE names) to the moment the wait returns.
 * Each change comes at a random point of the polling period, after the wait has begun. With our
 * provider, waitForCardAbsent is timed a second time with a Card connected on each terminal and
 * in session (the memory card authenticated, a file of the CPU card selected): the card is asked
 * at every poll without its session being disturbed. Then once more on the contact terminal right
 * after a GET CHALLENGE, which ties the card's next command to it: the card is not asked for a
 * second after it, so this row measures that second.
 * Prints "NOTICE,layer,wait,median ms,worst ms,polling period ms".
 * Usage: Noticing ours FIELD_FILE PERIOD_MS | Noticing jdk FIELD_FILE PERIOD_MS
 */
public final class Noticing {
    static final int SAMPLES = Timing.SHORT ? 2 : 50;

    private final Path field;
    private final long periodMs;

    private Noticing(Path field, long periodMs) {
        this.field = field;
        this.periodMs = periodMs;
    }

    /** Puts the cards into the field or takes them out, as one rename, so no poll sees half a file. */
    void setField(boolean present) throws Exception {
        Path temporary = field.resolveSibling(field.getFileName() + ".next");
        Files.write(temporary, (present ? "card\n" : "empty\n").getBytes(StandardCharsets.US_ASCII));
        Files.move(temporary, field, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
    }

    interface Wait {
        boolean until() throws Exception;
    }

    /** Milliseconds from the field's change to `wait` returning true. */
    double sample(boolean present, Wait wait) throws Exception {
        long[] changedAt = new long[1];
        Exception[] failure = new Exception[1];
        // The wait is under way by then; the random part spreads the change over the polling period.
        long delayMs = 10 + ThreadLocalRandom.current().nextLong(periodMs);
        Thread changer = new Thread(() -> {
            try {
                Thread.sleep(delayMs);
                setField(present);
                changedAt[0] = System.nanoTime();
            } catch (Exception e) {
                failure[0] = e;
            }
        });
        changer.start();
        Timing.check(wait.until(), "the wait ended without the change");
        long returnedAt = System.nanoTime();
        changer.join();
        if (failure[0] != null) {
            throw failure[0];
        }
        return (returnedAt - changedAt[0]) / 1e6;
    }

    void report(String layer, String name, double[] millis) {
        Arrays.sort(millis);
        System.out.printf(Locale.ROOT, "NOTICE,%s,%s,%.1f,%.1f,%d%n", layer, name,
            (millis[SAMPLES / 2 - 1] + millis[SAMPLES / 2]) / 2, millis[SAMPLES - 1], periodMs);
    }

    void measure(String layer, CardTerminals terminals, CardTerminal terminal) throws Exception {
        double[] present = new double[SAMPLES];
        double[] absent = new double[SAMPLES];
        for (int i = 0; i < SAMPLES; i++) {
            absent[i] = sample(false, () -> terminal.waitForCardAbsent(0));
            present[i] = sample(true, () -> terminal.waitForCardPresent(0));
        }
        report(layer, "waitForCardPresent", present);
        report(layer, "waitForCardAbsent", absent);

        // Forget the changes seen so far, then time each change on its own.
        while (terminals.waitForChange(3 * periodMs)) {
            continue;
        }
        double[] change = new double[SAMPLES];
        for (int i = 0; i < SAMPLES; i++) {
            change[i] = sample(i % 2 == 1, () -> terminals.waitForChange(0));
            // The other terminal of the reader may see the same change a poll later.
            while (terminals.waitForChange(3 * periodMs)) {
                continue;
            }
        }
        report(layer, "waitForChange", change);
    }

    /** waitForCardAbsent with a Card connected on {@code terminal} and in session, put back after each sample. */
    void measureConnected(String name, CardTerminal terminal, String... session) throws Exception {
        double[] absent = new double[SAMPLES];
        for (int i = 0; i < SAMPLES; i++) {
            setField(true);
            Timing.check(terminal.waitForCardPresent(10 * periodMs), "no card to connect to");
            Card card = terminal.connect("*");
            CardChannel channel = card.getBasicChannel();
            for (String apdu : session) {
                Timing.check(channel.transmit(new CommandAPDU(Hex.parse(apdu))).getSW() == 0x9000, "the session did not begin: " + apdu);
            }
            absent[i] = sample(false, () -> terminal.waitForCardAbsent(0));
            card.disconnect(false);
        }
        setField(true);
        report("our provider (connected)", name, absent);
    }

    public static void main(String[] args) throws Exception {
        Noticing noticing = new Noticing(Paths.get(args[1]), Long.parseLong(args[2]));
        noticing.setField(true);
        TerminalFactory factory = args[0].equals("ours")
            ? TerminalFactory.getInstance(JavaTQ640Provider.TYPE, "3", new JavaTQ640Provider())
            : TerminalFactory.getInstance("PC/SC", null);
        CardTerminals terminals = factory.terminals();
        List<CardTerminal> reader = args[0].equals("ours") ? terminals.list() : Layers.virtualReader(terminals);
        CardTerminal contactless = reader.get(0);
        Timing.check(contactless.waitForCardPresent(10 * noticing.periodMs), "no card to start with");
        noticing.measure(args[0].equals("ours") ? "our provider" : "JDK PC/SC via pcscd", terminals, contactless);
        if (args[0].equals("ours")) {
            noticing.measureConnected("waitForCardAbsent (memory)", contactless,
                "FF 82 00 00 06 FF FF FF FF FF FF", "FF 86 00 00 05 01 00 04 60 00");
            noticing.measureConnected("waitForCardAbsent (CPU)", reader.get(1), "00 A4 08 0C 04 10 00 10 01");
            noticing.measureConnected("waitForCardAbsent (CPU after GET CHALLENGE)", reader.get(1), "00 84 00 00 08");
        }
    }
}
