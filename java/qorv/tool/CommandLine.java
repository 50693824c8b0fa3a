package qorv.tool;

import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.time.LocalDateTime;
import java.time.format.DateTimeParseException;
import java.util.List;
import qorv.reader.Hex;

/** The words of a command line read as what they stand for, each refusal saying what was expected. */
final class CommandLine {
    static final String BLOCK_RANGE = "0 to 63 on a 1K card, 0 to 255 on a 4K card";

    private CommandLine() {
    }

    static void expect(List<String> arguments, int least, int most, String command) throws UsageError {
        if (arguments.size() < least || arguments.size() > most) {
            throw new UsageError("wrong number of arguments for " + command);
        }
    }

    static Path path(String text, String what) throws UsageError {
        try {
            return Paths.get(text);
        } catch (InvalidPathException e) {
            throw new UsageError(what + " is a file name, not " + text);
        }
    }

    /** A number, decimal or hex after 0x, from {@code lowest} to {@code highest}. */
    static int number(String text, String what, int lowest, int highest) throws UsageError {
        return number(text, what, lowest, highest, lowest + " to " + highest);
    }

    /** A number, decimal or hex after 0x, from {@code lowest} to {@code highest}, said as {@code range}. */
    static int number(String text, String what, int lowest, int highest, String range) throws UsageError {
        long value;
        boolean hex = text.startsWith("0x") || text.startsWith("0X");
        String digits = hex ? text.substring(2) : text.startsWith("-") ? text.substring(1) : text;
        if (!digits.matches(hex ? "[0-9A-Fa-f]+" : "[0-9]+")) {
            throw new UsageError(what + " is a number (decimal, or hex after 0x), not " + text);
        }
        String significant = digits.replaceFirst("^0+(?=.)", "");
        if (significant.length() > 15) {
            value = text.startsWith("-") ? Long.MIN_VALUE : Long.MAX_VALUE;  // far out of any range
        } else {
            value = Long.parseLong(significant, hex ? 16 : 10) * (text.startsWith("-") ? -1 : 1);
        }
        if (value < lowest || value > highest) {
            throw new UsageError(what + " is " + range + ", not " + text);
        }
        return (int) value;
    }

    static byte[] hex(String text, String what) throws UsageError {
        try {
            return Hex.parse(text);
        } catch (IllegalArgumentException e) {
            String digits = text.replaceAll("[\\s:]", "");  // as Hex.parse leaves them out
            if (digits.matches("[0-9A-Fa-f]*")) {
                throw new UsageError(what + " has an odd number of hex digits, " + digits.length() + ": " + text
                    + " (two digits a byte)");
            }
            throw new UsageError(what + " is hex digits, not " + text);
        }
    }

    static byte[] key(String text, String what) throws UsageError {
        byte[] key = hex(text, what);
        if (key.length != 6) {
            throw new UsageError(what + " is a 6-byte key (12 hex digits), not " + text);
        }
        return key;
    }

    static LocalDateTime dateTime(String text) throws UsageError {
        LocalDateTime time;
        try {
            time = LocalDateTime.parse(text);
        } catch (DateTimeParseException e) {
            throw new UsageError("the date is YYYY-MM-DDTHH:MM:SS, a real one, not " + text);
        }
        if (time.getYear() < 2000 || time.getYear() > 2099) {
            throw new UsageError("the clock holds years 2000 to 2099, not " + time.getYear());
        }
        return time;
    }
}
