package qorv.examples;

import java.nio.charset.StandardCharsets;
import qorv.reader.CpuCard;
import qorv.reader.Hex;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;

/** A session with the Java-shaped API: {@code java -cp javaTQ640.jar qorv.examples.ReaderExample}. */
public final class ReaderExample {
    private ReaderExample() {
    }

    /**
     * Runs the example.
     *
     * @param args the reader's port, if not 1
     */
    public static void main(String[] args) {
        int port = 1;
        if (args.length > 0) {
            if (!args[0].matches("[0-9]{1,3}")) {
                System.err.println("usage: ReaderExample [PORT]: the reader's port is a number, not " + args[0]);
                System.exit(2);
            }
            port = Integer.parseInt(args[0]);
        }
        try (Reader reader = Reader.open(port)) {
            reader.beep(10);
            reader.display("HELLO");

            MemoryCard card = reader.findCard();
            System.out.printf("card UID %s, ATQA %04X, SAK %02X%n", card.uidHex(), card.atqa(), card.sak());
            card.authenticate(KeyType.A, 1, MemoryCard.DEFAULT_KEY);
            card.writeBlock(4, "Hello from Java!".getBytes(StandardCharsets.US_ASCII));  // a block's 16 bytes
            System.out.println("block 4: " + new String(card.readBlock(4), StandardCharsets.US_ASCII));
            card.initValue(5, 100);
            card.increment(5, 25);
            card.transfer(5);
            System.out.println("value in block 5: " + card.readValue(5));

            CpuCard cpu = reader.resetCpuCard();
            System.out.println("ATR " + Hex.format(cpu.atr()));
            byte[] reply = cpu.transmit(Hex.parse("00A4000002 0001"));
            System.out.println("SELECT 0001 -> " + Hex.format(reply));
            reply = cpu.transmit(Hex.parse("00B0000010"));
            System.out.println("READ BINARY -> " + Hex.format(reply));

            System.out.println("clock " + reader.clock());
            reader.writeEeprom(0x10, new byte[] {1, 2, 3});
            System.out.println("EEPROM " + Hex.format(reader.readEeprom(0x10, 3)));
        }
    }
}
