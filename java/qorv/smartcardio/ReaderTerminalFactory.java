package qorv.smartcardio;

import java.util.ArrayList;
import java.util.List;
import javax.smartcardio.CardTerminals;
import javax.smartcardio.TerminalFactorySpi;

/** The terminal factory behind {@link JavaTQ640Provider}: one terminal per configured reader. */
public final class ReaderTerminalFactory extends TerminalFactorySpi {
    private final ReaderTerminals terminals;

    /** @param parameter {@code "PORT[:BAUD][,PORT[:BAUD]...]"}, an {@code Integer} port, or null */
    public ReaderTerminalFactory(Object parameter) {
        String text = parameter == null ? "1" : parameter.toString().trim();
        List<ReaderTerminal> list = new ArrayList<>();
        for (String reader : text.split(",")) {
            String[] parts = reader.trim().split(":");
            if (parts.length > 2) {
                throw new IllegalArgumentException("not PORT[:BAUD]: " + reader);
            }
            try {
                int port = Integer.parseInt(parts[0].trim());
                int baud = parts.length == 2 ? Integer.parseInt(parts[1].trim()) : 9600;
                list.add(ReaderTerminal.of(port, baud));
            } catch (NumberFormatException e) {
                throw new IllegalArgumentException("not PORT[:BAUD]: " + reader, e);
            }
        }
        terminals = new ReaderTerminals(list);
    }

    @Override
    protected CardTerminals engineTerminals() {
        return terminals;
    }
}
