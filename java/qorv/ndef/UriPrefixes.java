package qorv.ndef;

/**
 * The abbreviations of a well-known URI record: its first payload byte stands for one of these
 * prefixes, the rest of the URI following it in UTF-8. Codes 0x24 and above are reserved.
 */
final class UriPrefixes {
    private static final String[] PREFIXES = {
        "",                            // 0x00: no abbreviation
        "http://www.",
        "https://www.",
        "http://",
        "https://",
        "tel:",
        "mailto:",
        "ftp://anonymous:anonymous@",
        "ftp://ftp.",
        "ftps://",
        "sftp://",                     // 0x0A
        "smb://",
        "nfs://",
        "ftp://",
        "dav://",
        "news:",
        "telnet://",                   // 0x10
        "imap:",
        "rtsp://",
        "urn:",
        "pop:",
        "sip:",
        "sips:",
        "tftp:",
        "btspp://",
        "btl2cap://",
        "btgoep://",                   // 0x1A
        "tcpobex://",
        "irdaobex://",
        "file://",
        "urn:epc:id:",
        "urn:epc:tag:",
        "urn:epc:pat:",                // 0x20
        "urn:epc:raw:",
        "urn:epc:",
        "urn:nfc:",
    };

    /** How many codes have a meaning: 0x00 to 0x23. */
    static final int COUNT = PREFIXES.length;

    private UriPrefixes() {
    }

    /** The prefix code 0x00 to 0x23 stands for. */
    static String prefix(int code) {
        return PREFIXES[code];
    }

    /** The code whose prefix is the longest that begins {@code uri}; 0 when none does. */
    static int longestMatch(String uri) {
        int best = 0;
        for (int code = 1; code < PREFIXES.length; code++) {
            if (uri.startsWith(PREFIXES[code]) && PREFIXES[code].length() > PREFIXES[best].length()) {
                best = code;
            }
        }
        return best;
    }
}
