package qorv.smartcardio;

import java.security.Provider;

/**
 * A security provider that makes the javaTQ640 readers available through
 * {@code javax.smartcardio}, under the terminal factory type {@value #TYPE}.
 *
 * <pre>{@code
 * Security.addProvider(new JavaTQ640Provider());   // or list it in java.security
 * TerminalFactory factory = TerminalFactory.getInstance("javaTQ640", "1:9600");
 * CardTerminal terminal = factory.terminals().list().get(0);
 * Card card = terminal.connect("*");
 * ResponseAPDU r = card.getBasicChannel().transmit(new CommandAPDU(0xFF, 0xCA, 0, 0, 256));
 * }</pre>
 *
 * <p>The factory's parameter names the readers: {@code "PORT[:BAUD][,PORT[:BAUD]...]"}, a
 * {@code String} (an {@code Integer} port will do); {@code null} means port 1 at 9600 baud.
 * Memory cards answer the storage-card pseudo-APDUs of PC/SC readers (class FF); the reader's
 * beeper and display answer the control codes of {@link ControlCodes}.
 *
 * <p>Listed in {@code java.security} instead, as {@code security.provider.N}, N must be the next
 * number after the JDK's own last entry: the JDK stops reading at the first missing number, and
 * ignores an entry after a gap without a word.
 */
public final class JavaTQ640Provider extends Provider {
    private static final long serialVersionUID = 1L;

    /** The provider's name. */
    public static final String NAME = "javaTQ640";
    /** The terminal factory type it registers. */
    public static final String TYPE = "javaTQ640";

    /** The provider, registering the terminal factory type {@value #TYPE}. */
    public JavaTQ640Provider() {
        super(NAME, "1.0", "javax.smartcardio terminals for readers reached through javaTQ640");
        put("TerminalFactory." + TYPE, ReaderTerminalFactory.class.getName());
    }
}
