package qorv.smartcardio;

import java.util.ArrayList;
import java.util.List;
import javax.smartcardio.CardTerminals;
import javax.smartcardio.TerminalFactorySpi;

/**
 * The terminal factory behind {@link JavaTQ640Provider}: two terminals per configured reader,
 * its contactless interface (the memory card) and its contact interface (the CPU card).
 */
public final class ReaderTerminalFactory extends TerminalFactorySpi {
    private final ReaderTerminals terminals;

    /**
     * The factory for the readers named.
     *
     * @param parameter {@code "PORT[:BAUD][,PORT[:BAUD]...]"}, an {@code Integer} port, or null
     */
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
                ReaderUnit unit = ReaderUnit.of(port, baud);
                list.add(new ReaderTerminal(unit, ReaderTerminal.Kind.CONTACTLESS));
                list.add(new ReaderTerminal(unit, ReaderTerminal.Kind.CONTACT));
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
