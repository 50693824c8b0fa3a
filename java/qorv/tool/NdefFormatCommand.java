package qorv.tool;

import java.util.List;
import qorv.ndef.ApplicationDirectory;
import qorv.ndef.FormatException;
import qorv.ndef.NdefCard;
import qorv.reader.Hex;
import qorv.reader.Key;
import qorv.reader.Reader;

/** {@code ndef format KEY_B}: a card in transport state (or one whose keys --key gives) laid out for NDEF. */
final class NdefFormatCommand implements NdefCommand.Part {
    @Override
    public int run(Tool tool, Options options, List<String> arguments) throws UsageError, FormatException {
        CommandLine.expect(arguments, 1, 1, "ndef format");
        Key keyB = Key.of(CommandLine.key(arguments.get(0), "KEY_B"));
        Key[] cardKeys = new Key[options.keys.size()];
        for (int i = 0; i < cardKeys.length; i++) {
            cardKeys[i] = Key.of(options.keys.get(i));
        }
        try (Reader reader = Reader.open(options.port, options.baud)) {
            NdefCard tag = new NdefCard(reader.findCard());
            tag.format(keyB, cardKeys);
            int sectors = tag.readDirectory().sectorsOf(ApplicationDirectory.NDEF).size();
            tool.out.printf("formatted the card for NDEF: %d sectors, a message of up to %d bytes; every sector's key B"
                + " is now %s (keep it: it alone rewrites the trailers)%n", sectors, tag.capacity(),
                Hex.format(keyB.bytes()));
        }
        return 0;
    }
}
