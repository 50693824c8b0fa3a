package qorv.testing;

import qorv.reader.Reader;
import qorv.simulator.MemoryCardBuilder;
import qorv.simulator.SimulatedReader;

/**
 * A program's test as the kit runs it in a JVM of its own: a simulated reader attached with a
 * card of its own, found through the Java API; prints "UID 04A1B2C3", or the loader's message.
 * With the argument "after-a-reader-opened", the program under test first opens port 1 with no
 * reader library named, as an earlier test of the same JVM might, and that failure is passed over.
 */
public final class KitProbe {
    private KitProbe() {
    }

    public static void main(String[] args) {
        if (args.length > 0 && args[0].equals("after-a-reader-opened")) {
            try (Reader reader = Reader.open(1)) {
                System.out.println("port 1 opened, handle " + reader.handle());
            } catch (UnsatisfiedLinkError e) {
                // an earlier test's failure, which the kit's first use must explain
            }
        }
        try (SimulatedReader simulated = SimulatedReader.attach()) {
            simulated.insert(MemoryCardBuilder.oneK("04A1B2C3"));
            try (Reader reader = Reader.open(simulated.port())) {
                System.out.println("UID " + reader.findCard().uidHex());
            }
        } catch (UnsatisfiedLinkError | NoClassDefFoundError e) {
            System.out.println(e.getMessage());
        }
    }
}
