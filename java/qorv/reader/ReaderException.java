package qorv.reader;

/**
 * A reader operation that did not succeed: the operation (the reader-library function called)
 * and the status it gave, -1 when the bridge refused the call or a read found the library
 * failing. What other statuses mean is the reader library's to say.
 */
public class ReaderException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    private final String operation;
    private final int status;

    public ReaderException(String operation, int status) {
        this(operation, status, status == -1 ? "refused by the bridge, or a read the reader library failed" : null);
    }

    /** A failure with a word on what it means. */
    public ReaderException(String operation, int status, String detail) {
        super(operation + " failed with status " + status + (detail != null ? " (" + detail + ")" : ""));
        this.operation = operation;
        this.status = status;
    }

    /** The reader-library function that failed, such as {@code qo_authentication}. */
    public String operation() {
        return operation;
    }

    /** The status the call returned. */
    public int status() {
        return status;
    }
}
