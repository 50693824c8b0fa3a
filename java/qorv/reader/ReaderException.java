package qorv.reader;

/**
 * A reader operation that did not succeed: the operation (the reader-library function called)
 * and the status it gave, -1 when the bridge refused the call or a read found the library
 * failing. What other statuses mean is the reader library's to say.
 */
public class ReaderException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** The reader-library function that failed. */
    private final String operation;
    /** The status it gave. */
    private final int status;

    /**
     * A failure of {@code operation} with {@code status}.
     *
     * @param operation the reader-library function that failed
     * @param status the status it gave
     */
    public ReaderException(String operation, int status) {
        this(operation, status, status == -1 ? "refused by the bridge, or a read the reader library failed" : null);
    }

    /**
     * A failure with a word on what it means.
     *
     * @param operation the reader-library function that failed
     * @param status the status it gave
     * @param detail what the status means, or null
     */
    public ReaderException(String operation, int status, String detail) {
        super(operation + " failed with status " + status + (detail != null ? " (" + detail + ")" : ""));
        this.operation = operation;
        this.status = status;
    }

    /**
     * The reader-library function that failed, such as {@code qo_authentication}.
     *
     * @return the function's name
     */
    public String operation() {
        return operation;
    }

    /**
     * The status the call returned.
     *
     * @return the status
     */
    public int status() {
        return status;
    }
}
