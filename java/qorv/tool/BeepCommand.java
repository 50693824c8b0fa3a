package qorv.tool;

import java.util.List;
import qorv.reader.Reader;

/** {@code beep [TENS_OF_MS]}: the reader's beeper. */
final class BeepCommand implements Command {
    @Override
    public int run(Tool tool, Options options, List<String> arguments) throws UsageError {
        CommandLine.expect(arguments, 0, 1, "beep");
        int tens = arguments.isEmpty() ? 10 : CommandLine.number(arguments.get(0), "TENS_OF_MS", 0, 255);
        try (Reader reader = Reader.open(options.port, options.baud)) {
            reader.beep(tens);
        }
        tool.out.printf("beeped %d ms on port %d%n", tens * 10, options.port);
        return 0;
    }
}
