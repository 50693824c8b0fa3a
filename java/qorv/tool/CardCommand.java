package qorv.tool;

import java.util.List;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;

/** {@code card}: the memory card's UID, ATQA and SAK. */
final class CardCommand implements Command {
    @Override
    public int run(Tool tool, Options options, List<String> arguments) throws UsageError {
        CommandLine.expect(arguments, 0, 0, "card");
        try (Reader reader = Reader.open(options.port, options.baud)) {
            MemoryCard card = reader.findCard();
            tool.out.printf("UID %s  ATQA %04X  SAK %02X%n", card.uidHex(), card.atqa(), card.sak());
        }
        return 0;
    }
}
