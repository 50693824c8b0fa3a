package qorv.reader;

/** Which of a sector's two keys to authenticate with. */
public enum KeyType {
    /** Key A, the sector's first key. */
    A(0),
    /** Key B, the sector's second key (a key only while the trailer does not let it be read). */
    B(1);

    final int mode;

    KeyType(int mode) {
        this.mode = mode;
    }
}
