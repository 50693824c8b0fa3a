package qorv.tool;

import java.util.List;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.reader.ReaderException;

/** {@code read BLOCK}: one block, authenticated with the first key the card takes. */
final class ReadCommand implements Command {
    @Override
    public int run(Tool tool, Options options, List<String> arguments) throws UsageError {
        CommandLine.expect(arguments, 1, 1, "read");
        // The card's size is known only once it is found: one range for every refusal.
        int block = CommandLine.number(arguments.get(0), "BLOCK", 0, 255, CommandLine.BLOCK_RANGE);
        try (Reader reader = Reader.open(options.port, options.baud)) {
            MemoryCard card = reader.findCard();
            if (block >= card.blocks()) {
                throw new UsageError("BLOCK is " + CommandLine.BLOCK_RANGE + ", not " + arguments.get(0)
                    + " (this card is " + (card.blocks() == 256 ? "4K" : "1K") + ")");
            }
            authenticate(card, options.keyType, MemoryCard.sectorOf(block), options.keys());
            tool.out.printf("block %d: %s%n", block, Tool.spaced(card.readBlock(block)));
        }
        return 0;
    }

    /** Authenticates with the first of {@code keys} that the card takes; the last refusal if none. */
    private static void authenticate(MemoryCard card, KeyType type, int sector, List<byte[]> keys) {
        ReaderException refused = null;
        for (byte[] key : keys) {
            try {
                card.authenticate(type, sector, key);
                return;
            } catch (ReaderException e) {
                refused = e;
            }
        }
        throw refused;
    }
}
