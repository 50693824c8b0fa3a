package qorv.tool;

import java.io.IOException;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;

/** {@code dump FILE}: the memory card to an image, each sector's keys in its trailer. */
final class DumpCommand implements Command {
    @Override
    public int run(Tool tool, Options options, List<String> arguments) throws UsageError, FileError {
        CommandLine.expect(arguments, 1, 1, "dump");
        Path file = CommandLine.path(arguments.get(0), "FILE");
        InputFiles.checkOutput(file, options);  // before the card is read, which may take long
        CardImages.Dump dump;
        try (Reader reader = Reader.open(options.port, options.baud)) {
            MemoryCard card = reader.findCard();
            dump = new CardImages(card, options.keys(), tool.err, tool.onTerminal()).dump();
        }
        for (String line : dump.missing) {
            tool.err.println("javaTQ640: " + line);
        }
        if (dump.keyANotFound && !options.keys.isEmpty() && !givesTheDeliveredKey(options)) {
            tool.err.println("javaTQ640: the keys given are tried in place of FFFFFFFFFFFF, the key of a card as"
                + " delivered: add --key FFFFFFFFFFFF for sectors that still have it");
        }
        if (!dump.missing.isEmpty() && !options.partial) {
            tool.err.println("javaTQ640: the dump is partial; nothing was written to " + file
                + " (--partial writes it all the same)");
            return Main.FAILED;
        }
        try {
            CardImages.save(file, dump);
        } catch (IOException e) {
            throw FileError.writing(file, e, Main.FAILED);
        }
        int blocks = dump.image.blocks();
        if (CardImages.writtenRaw(dump)) {
            tool.out.printf("wrote %d bytes, %d blocks, to %s%n", dump.image.bytes.length, blocks, file);
            return 0;
        }
        if (dump.image.complete()) {
            tool.out.printf("wrote %d blocks to %s as hex text: the card's bytes, every line of them, read as hex"
                + " text, which a raw image would be taken for%n", blocks, file);
            return 0;
        }
        tool.out.printf("wrote %d blocks to %s as hex text (partial: -- for each byte that could not be read)%n",
            blocks, file);
        return Main.FAILED;
    }

    private static boolean givesTheDeliveredKey(Options options) {
        for (byte[] key : options.keys) {
            if (Arrays.equals(key, MemoryCard.DEFAULT_KEY.bytes())) {
                return true;
            }
        }
        return false;
    }
}
