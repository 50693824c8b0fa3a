package qorv.tool;

import java.nio.file.Path;
import java.util.List;
import qorv.ndef.FormatException;
import qorv.ndef.NdefCard;
import qorv.ndef.NdefMessage;
import qorv.ndef.NdefRecord;
import qorv.reader.Reader;

/** {@code ndef write uri URI | text TEXT [LANGUAGE] | file FILE}: a message onto a card laid out for NDEF. */
final class NdefWriteCommand implements NdefCommand.Part {
    @Override
    public int run(Tool tool, Options options, List<String> arguments) throws UsageError, FileError, FormatException {
        NdefMessage message = message(arguments);
        try (Reader reader = Reader.open(options.port, options.baud)) {
            NdefCard tag = new NdefCard(reader.findCard());
            tag.writeMessage(message);
            tool.out.printf("wrote an NDEF message of %d bytes to the card (it holds up to %d)%n",
                message.getByteArrayLength(), tag.capacity());
        }
        return 0;
    }

    /** The message the command line asks for, checked before the reader is opened. */
    private static NdefMessage message(List<String> arguments) throws UsageError, FileError {
        if (arguments.isEmpty()) {
            throw new UsageError("ndef write needs uri URI, text TEXT [LANGUAGE] or file FILE");
        }
        String kind = arguments.get(0);
        List<String> rest = arguments.subList(1, arguments.size());
        try {
            switch (kind) {
                case "uri":
                    CommandLine.expect(rest, 1, 1, "ndef write uri");
                    return new NdefMessage(NdefRecord.createUri(rest.get(0)));
                case "text":
                    CommandLine.expect(rest, 1, 2, "ndef write text");
                    String language = rest.size() == 2 ? rest.get(1) : "en";
                    return new NdefMessage(NdefRecord.createTextRecord(language, rest.get(0)));
                case "file": {
                    CommandLine.expect(rest, 1, 1, "ndef write file");
                    Path file = CommandLine.path(rest.get(0), "FILE");
                    try {
                        return new NdefMessage(InputFiles.readBounded(file, "FILE " + file));
                    } catch (FormatException e) {
                        throw new FileError("FILE " + file + " is not an NDEF message: " + e.getMessage(), Main.USAGE);
                    }
                }
                default:
                    throw new UsageError("ndef write takes uri, text or file, not " + kind);
            }
        } catch (IllegalArgumentException e) {
            throw new UsageError(e.getMessage());
        }
    }
}
