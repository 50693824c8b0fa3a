package qorv.tool;

import java.io.IOException;
import java.util.List;
import qorv.ndef.FormatException;

/**
 * {@code ndef read|write|format}: the card as a tag phones read. Each part lives in a file of its
 * own ({@code NdefReadCommand}, ...); a card whose layout or message NDEF cannot use fails with
 * exit status 1 and the reason.
 */
final class NdefCommand implements Command {
    /** One part of {@code ndef}, which may find the card's content unusable. */
    interface Part {
        int run(Tool tool, Options options, List<String> arguments)
            throws UsageError, FileError, IOException, FormatException;
    }

    @Override
    public int run(Tool tool, Options options, List<String> arguments) throws UsageError, FileError, IOException {
        if (arguments.isEmpty()) {
            throw new UsageError("ndef needs read, write or format");
        }
        Part part;
        switch (arguments.get(0)) {
            case "read":
                part = new NdefReadCommand();
                break;
            case "write":
                part = new NdefWriteCommand();
                break;
            case "format":
                part = new NdefFormatCommand();
                break;
            default:
                throw new UsageError("ndef is read, write or format, not " + arguments.get(0));
        }
        try {
            return part.run(tool, options, arguments.subList(1, arguments.size()));
        } catch (FormatException e) {
            tool.err.println("javaTQ640: " + e.getMessage());
            return Main.FAILED;
        }
    }
}
