/**
 * javaTQ640: a card reader's whole command set for Java programs. The API is {@code qorv} (the
 * reader library's 33 functions as native methods, the simulated reader's control functions, and
 * the library's version), {@code qorv.reader} (the same in Java's terms), {@code qorv.ndef} (NDEF
 * messages and tags), {@code qorv.simulator} (simulated readers a test controls) and {@code
 * qorv.smartcardio} (the reader as {@code javax.smartcardio} terminals); the rest (the tool, the
 * virtual reader, the storage-card commands, the examples) is the library's own and exported to
 * no one.
 *
 * <p>The classes run on Java 8, where this descriptor is not read; from Java 11 on, a program on
 * the module path {@code requires qorv.javatq640}.
 */
module qorv.javatq640 {
    requires transitive java.smartcardio;

    exports qorv;
    exports qorv.reader;
    exports qorv.ndef;
    exports qorv.simulator;
    exports qorv.smartcardio;

    provides java.security.Provider with qorv.smartcardio.JavaTQ640Provider;
}
