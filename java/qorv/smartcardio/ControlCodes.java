package qorv.smartcardio;

/**
 * The control codes that {@link javax.smartcardio.Card#transmitControlCommand} understands on a
 * javaTQ640 reader. Each answers with an empty byte array.
 */
public final class ControlCodes {
    private ControlCodes() {
    }

    /** Sound the beeper; the command's first byte is the duration in tens of ms (none: 10). */
    public static final int BEEP = 0x42540001;
    /** Show a text; the command is the text's bytes (ISO-8859-1). */
    public static final int DISPLAY_TEXT = 0x42540002;
    /** Set the display's brightness; the command's first byte is the level. */
    public static final int BRIGHTNESS = 0x42540003;
}
