package qorv.tool;

import java.time.LocalDateTime;
import java.util.List;
import qorv.reader.Reader;

/** {@code clock [set YYYY-MM-DDTHH:MM:SS]}: the reader's clock, read or set. */
final class ClockCommand implements Command {
    @Override
    public int run(Tool tool, Options options, List<String> arguments) throws UsageError {
        CommandLine.expect(arguments, 0, 2, "clock");
        LocalDateTime time = null;
        if (!arguments.isEmpty()) {
            if (!arguments.get(0).equals("set") || arguments.size() != 2) {
                throw new UsageError("clock set YYYY-MM-DDTHH:MM:SS");
            }
            time = CommandLine.dateTime(arguments.get(1));
        }
        try (Reader reader = Reader.open(options.port, options.baud)) {
            if (time != null) {
                reader.setClock(time);
            }
            tool.out.printf("%s  (BCD %s)%n", reader.clock(), Tool.spaced(reader.clockBcd()));
        }
        return 0;
    }
}
