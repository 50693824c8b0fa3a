package qorv.reader;

/** Which of a sector's two keys to authenticate with. */
public enum KeyType {
    A(0),
    B(1);

    final int mode;

    KeyType(int mode) {
        this.mode = mode;
    }
}
