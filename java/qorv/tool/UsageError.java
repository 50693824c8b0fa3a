package qorv.tool;

/** A command line the tool does not understand: exit 2, the message and a pointer to --help. */
final class UsageError extends Exception {
    private static final long serialVersionUID = 1L;

    UsageError(String message) {
        super(message);
    }
}
