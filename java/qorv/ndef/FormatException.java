package qorv.ndef;

/**
 * Bytes that are not what they claim to be: a malformed NDEF message or record, a directory whose
 * CRC or version is wrong, a card laid out in a way NDEF cannot use. The message says what is
 * wrong and where, in words.
 */
public final class FormatException extends Exception {
    private static final long serialVersionUID = 1L;

    /**
     * A refusal with its reason.
     *
     * @param message what is wrong, and where
     */
    public FormatException(String message) {
        super(message);
    }
}
