package qorv.bench;

import java.util.Locale;
import qorv.reader.Key;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.simulator.CpuCardBuilder;
import qorv.simulator.MemoryCardBuilder;
import qorv.simulator.SimulatedReader;

/**
 * What a test pays for a simulated reader of its own, beside a plain block read, printed as
 * "KIT,operation,ns": a reader attached with a card built in code (a UID, keys of its own in a
 * sector, two value blocks) and the simulator's CPU card, opened by the program as it would open
 * it, closed and detached; the same with a card from an image; and one block read through
 * qorv.reader on a reader already open. The kit's goal: the first at most 1 ms.
 */
public final class TestKit {
    static final Key KEY = Key.parse("A0A1A2A3A4A5");

    private TestKit() {
    }

    static void print(String operation, double nanos) {
        System.out.printf(Locale.ROOT, "KIT,%s,%.1f%n", operation, nanos);
    }

    public static void main(String[] args) throws Exception {
        MemoryCardBuilder built = MemoryCardBuilder.oneK("04A1B2C3").keys(1, KEY, KEY).value(4, 1000).value(5, 1000);
        byte[] image;
        try (SimulatedReader simulated = SimulatedReader.attach()) {
            image = simulated.add(built).image();
        }
        MemoryCardBuilder fromImage = MemoryCardBuilder.fromImage(image);
        try (SimulatedReader simulated = SimulatedReader.attach()) {
            simulated.insert(built);
            Reader reader = simulated.open();
            MemoryCard card = reader.findCard();
            card.authenticate(KeyType.A, 1, KEY);
            double[] nanos = Timing.nanosPerOperation(
                () -> readerWithCard(built),
                () -> readerWithCard(fromImage),
                () -> Timing.check(card.readBlock(4)[0] == (byte) 0xE8, "the value block's first byte"));
            print("a reader and its card built in code: attach + open + close", nanos[0]);
            print("a reader and its card from an image: attach + open + close", nanos[1]);
            print("a block read through qorv.reader", nanos[2]);
        }
    }

    /** What a test does around the program under test: attach, the cards in, the port opened, all closed. */
    static void readerWithCard(MemoryCardBuilder card) {
        try (SimulatedReader simulated = SimulatedReader.attach()) {
            simulated.insert(card);
            simulated.insert(CpuCardBuilder.standard());
            try (Reader reader = Reader.open(simulated.port())) {
                Timing.check(reader.handle() == simulated.port(), "the port opened");
            }
        }
    }
}
