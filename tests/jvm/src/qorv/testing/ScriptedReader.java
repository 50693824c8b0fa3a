package qorv.testing;

/**
 * Controls the scripted reader library the bridge is linked against in these tests: what each
 * following call returns and writes, and what the most recent call received.
 */
public final class ScriptedReader {
    static {
        System.loadLibrary("scriptedreaderjni");
    }

    private ScriptedReader() {
    }

    /** Forgets every call; every following call returns 0 and writes nothing. */
    public static native void reset();

    /** Status of every following call; for qo_init, its result. */
    public static native void returns(int status);

    /** Written through a value pointer (its low byte through a byte pointer). */
    public static native void writesValue(int value);

    public static native void writesReplyLength(int length);

    /** Written to the start of the output buffer. */
    public static native void writesBytes(byte[] bytes);

    public static native int callCount();

    public static native String lastFunction();

    public static native long[] lastScalars();

    /** The 512 bytes of buffer {@code index} as the library found them when it was called. */
    public static native byte[] lastBuffer(int index);
}
