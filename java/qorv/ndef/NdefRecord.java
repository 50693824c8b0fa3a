package qorv.ndef;

import java.io.ByteArrayOutputStream;
import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.Charset;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Locale;
import qorv.reader.Hex;

/**
 * One NDEF record, immutable: its type name format (TNF), type, ID and payload, as phones and
 * tags exchange them. The factories make the common kinds ({@link #createUri},
 * {@link #createTextRecord}, {@link #createMime}, {@link #createExternal}); the constructor makes
 * any other, and an empty record with {@code new NdefRecord(TNF_EMPTY, null, null, null)}.
 * {@link #toUri()}, {@link #toText()} and {@link #toMimeType()} read the common kinds back.
 *
 * <p>A record whose TNF contradicts its fields (an empty record with a payload, an unknown one
 * with a type, a record that is the rest of a chunk) is refused when made, as when parsed.
 */
public final class NdefRecord {
    /** No type, ID or payload. */
    public static final short TNF_EMPTY = 0x00;
    /** A type of the NFC Forum's well-known types: "U" a URI, "T" a text, "Sp" a smart poster. */
    public static final short TNF_WELL_KNOWN = 0x01;
    /** A media type, such as "text/plain", as the type. */
    public static final short TNF_MIME_MEDIA = 0x02;
    /** An absolute URI as the type. */
    public static final short TNF_ABSOLUTE_URI = 0x03;
    /** An external type, "domain:type", as the type. */
    public static final short TNF_EXTERNAL_TYPE = 0x04;
    /** A payload of unknown type: no type. */
    public static final short TNF_UNKNOWN = 0x05;
    /** The rest of a chunked record: only inside a message, joined to its first chunk when parsed. */
    public static final short TNF_UNCHANGED = 0x06;
    /** Reserved: read as unknown, with no type. */
    public static final short TNF_RESERVED = 0x07;

    static final byte[] RTD_TEXT = {'T'};
    static final byte[] RTD_URI = {'U'};
    static final byte[] RTD_SMART_POSTER = {'S', 'p'};

    private static final byte[] NONE = new byte[0];
    private static final int MOST_LANGUAGE_BYTES = 63;

    private final short tnf;
    private final byte[] type;
    private final byte[] id;
    private final byte[] payload;

    /**
     * A record of any kind; null fields are empty. Later changes to the arrays do not reach it.
     *
     * @param tnf the type name format, {@link #TNF_EMPTY} to {@link #TNF_RESERVED}
     * @param type the type, up to 255 bytes
     * @param id the ID, up to 255 bytes
     * @param payload the payload
     * @throws IllegalArgumentException if the TNF is not 0 to 7 or contradicts the fields, or the
     *     type or ID has more than 255 bytes
     */
    public NdefRecord(short tnf, byte[] type, byte[] id, byte[] payload) {
        this(tnf, copy(type), copy(id), copy(payload), true);
    }

    private NdefRecord(short tnf, byte[] type, byte[] id, byte[] payload, boolean check) {
        this.tnf = tnf;
        this.type = type;
        this.id = id;
        this.payload = payload;
        String contradiction = check ? contradiction(tnf, type, id, payload) : null;
        if (contradiction != null) {
            throw new IllegalArgumentException(contradiction);
        }
    }

    /** A record of fields the parser or a factory checked, and that nobody else holds. */
    static NdefRecord parsed(short tnf, byte[] type, byte[] id, byte[] payload) {
        return new NdefRecord(tnf, type, id, payload, false);
    }

    private static byte[] copy(byte[] bytes) {
        return bytes == null ? NONE : bytes.clone();
    }

    /** What is wrong with these fields together, or null when nothing is. */
    static String contradiction(int tnf, byte[] type, byte[] id, byte[] payload) {
        if (type.length > 255 || id.length > 255) {
            return "a record's type and ID have at most 255 bytes each, not " + Math.max(type.length, id.length);
        }
        switch (tnf) {
            case TNF_EMPTY:
                return type.length == 0 && id.length == 0 && payload.length == 0 ? null
                    : "an empty record (TNF 0) has no type, ID or payload, but this one has "
                        + type.length + ", " + id.length + " and " + payload.length + " bytes";
            case TNF_WELL_KNOWN:
            case TNF_MIME_MEDIA:
            case TNF_ABSOLUTE_URI:
            case TNF_EXTERNAL_TYPE:
                return type.length > 0 ? null : "a record of TNF " + tnf + " (" + tnfName(tnf) + ") names its type,"
                    + " but this one has none";
            case TNF_UNKNOWN:
            case TNF_RESERVED:
                return type.length == 0 ? null : "a record of TNF " + tnf + " (" + tnfName(tnf) + ") has no type,"
                    + " but this one has " + type.length + " bytes of it";
            case TNF_UNCHANGED:
                return "TNF 6 (unchanged) marks the later chunks of a chunked record, not a record of its own";
            default:
                return "the TNF is 0 to 7, not " + tnf;
        }
    }

    static String tnfName(int tnf) {
        switch (tnf) {
            case TNF_EMPTY:
                return "empty";
            case TNF_WELL_KNOWN:
                return "well-known";
            case TNF_MIME_MEDIA:
                return "media type";
            case TNF_ABSOLUTE_URI:
                return "absolute URI";
            case TNF_EXTERNAL_TYPE:
                return "external";
            case TNF_UNKNOWN:
                return "unknown";
            case TNF_UNCHANGED:
                return "unchanged";
            default:
                return "reserved";
        }
    }

    /**
     * A well-known URI record: the longest of the standard prefixes ("https://", "tel:", ...) in
     * one byte, the rest of the URI in UTF-8.
     *
     * @param uri the URI, such as "https://example.org"
     * @return the record
     * @throws NullPointerException if {@code uri} is null
     * @throws IllegalArgumentException if it is empty
     */
    public static NdefRecord createUri(String uri) {
        if (uri == null) {
            throw new NullPointerException("uri is null");
        }
        if (uri.isEmpty()) {
            throw new IllegalArgumentException("the URI is empty");
        }
        int code = UriPrefixes.longestMatch(uri);
        byte[] rest = uri.substring(UriPrefixes.prefix(code).length()).getBytes(StandardCharsets.UTF_8);
        byte[] payload = new byte[1 + rest.length];
        payload[0] = (byte) code;
        System.arraycopy(rest, 0, payload, 1, rest.length);
        return parsed(TNF_WELL_KNOWN, RTD_URI.clone(), NONE, payload);
    }

    /**
     * A well-known text record in UTF-8.
     *
     * @param languageCode the text's language as an IANA tag, such as "en" or "fr-CA"
     * @param text the text
     * @return the record
     * @throws NullPointerException if either is null
     * @throws IllegalArgumentException if the language code is empty, longer than 63 characters,
     *     or holds anything but letters, digits and hyphens
     */
    public static NdefRecord createTextRecord(String languageCode, String text) {
        return createTextRecord(languageCode, text, false);
    }

    /**
     * A well-known text record in UTF-8, or UTF-16 (big-endian, without a byte order mark).
     *
     * @param languageCode the text's language as an IANA tag, such as "en" or "fr-CA"
     * @param text the text
     * @param utf16 whether the text is encoded in UTF-16 rather than UTF-8
     * @return the record
     * @throws NullPointerException if the language code or the text is null
     * @throws IllegalArgumentException if the language code is empty, longer than 63 characters,
     *     or holds anything but letters, digits and hyphens
     */
    public static NdefRecord createTextRecord(String languageCode, String text, boolean utf16) {
        if (languageCode == null) {
            throw new NullPointerException("languageCode is null");
        }
        if (text == null) {
            throw new NullPointerException("text is null");
        }
        if (!languageCode.matches("[A-Za-z0-9-]{1," + MOST_LANGUAGE_BYTES + "}")) {
            throw new IllegalArgumentException("the language code is 1 to 63 letters, digits and hyphens, such as"
                + " en or fr-CA, not \"" + languageCode + "\"");
        }
        byte[] language = languageCode.getBytes(StandardCharsets.US_ASCII);
        byte[] encoded = text.getBytes(utf16 ? StandardCharsets.UTF_16BE : StandardCharsets.UTF_8);
        byte[] payload = new byte[1 + language.length + encoded.length];
        payload[0] = (byte) ((utf16 ? 0x80 : 0) | language.length);
        System.arraycopy(language, 0, payload, 1, language.length);
        System.arraycopy(encoded, 0, payload, 1 + language.length, encoded.length);
        return parsed(TNF_WELL_KNOWN, RTD_TEXT.clone(), NONE, payload);
    }

    /**
     * A media-type record, such as a "text/vcard" or "application/json" payload.
     *
     * @param mimeType the media type, "type/subtype" in printable ASCII (parameters allowed)
     * @param data the payload
     * @return the record
     * @throws NullPointerException if {@code mimeType} is null
     * @throws IllegalArgumentException if it is not "type/subtype"
     */
    public static NdefRecord createMime(String mimeType, byte[] data) {
        if (mimeType == null) {
            throw new NullPointerException("mimeType is null");
        }
        if (!mimeType.matches("[!-.0-~]+/[!-~][ -~]*")) {
            throw new IllegalArgumentException("the media type is type/subtype in printable ASCII, such as"
                + " text/plain, not \"" + mimeType + "\"");
        }
        return new NdefRecord(TNF_MIME_MEDIA, mimeType.getBytes(StandardCharsets.US_ASCII), null, data);
    }

    /**
     * An external-type record: the type is "domain:type", in lower case, as readers compare it.
     *
     * @param domain the domain that names the type, such as "example.com"
     * @param type the type within it
     * @param data the payload
     * @return the record
     * @throws NullPointerException if {@code domain} or {@code type} is null
     * @throws IllegalArgumentException if either is empty or holds anything but printable ASCII
     *     without spaces, or together they pass 255 bytes
     */
    public static NdefRecord createExternal(String domain, String type, byte[] data) {
        if (domain == null) {
            throw new NullPointerException("domain is null");
        }
        if (type == null) {
            throw new NullPointerException("type is null");
        }
        String domainName = domain.trim().toLowerCase(Locale.ROOT);
        String typeName = type.trim().toLowerCase(Locale.ROOT);
        String name = domainName + ":" + typeName;
        if (!domainName.matches("[!-9;-~]+") || !typeName.matches("[!-~]+") || name.length() > 255) {
            throw new IllegalArgumentException("an external type is domain:type, each part printable ASCII without"
                + " spaces (and no colon in the domain), not \"" + domain + ":" + type + "\"");
        }
        return new NdefRecord(TNF_EXTERNAL_TYPE, name.getBytes(StandardCharsets.US_ASCII), null, data);
    }

    /**
     * The type name format.
     *
     * @return 0 to 7, one of the {@code TNF_} constants
     */
    public short getTnf() {
        return tnf;
    }

    /**
     * The type, a copy.
     *
     * @return its bytes, empty if none
     */
    public byte[] getType() {
        return type.clone();
    }

    /**
     * The ID, a copy.
     *
     * @return its bytes, empty if none
     */
    public byte[] getId() {
        return id.clone();
    }

    /**
     * The payload, a copy.
     *
     * @return its bytes, empty if none
     */
    public byte[] getPayload() {
        return payload.clone();
    }

    boolean isWellKnown(byte[] wellKnownType) {
        return tnf == TNF_WELL_KNOWN && Arrays.equals(type, wellKnownType);
    }

    /**
     * The URI this record carries: a well-known URI record's, an absolute-URI record's type, or
     * the first URI record inside a smart poster.
     *
     * @return the URI; null if the record is none of these
     * @throws FormatException if it is one of them, but malformed (a reserved prefix code, no
     *     prefix byte, bytes that are not UTF-8, a smart poster that is not a message)
     */
    public String toUri() throws FormatException {
        if (tnf == TNF_ABSOLUTE_URI) {
            return utf8(type, "an absolute URI record's type");
        }
        if (isWellKnown(RTD_URI)) {
            if (payload.length == 0) {
                throw new FormatException("a URI record's payload starts with its prefix code, but it is empty");
            }
            int code = payload[0] & 0xFF;
            if (code >= UriPrefixes.COUNT) {
                throw new FormatException(String.format(Locale.ROOT, "a URI record's prefix code is 0x00 to 0x%02X,"
                    + " not 0x%02X (reserved)", UriPrefixes.COUNT - 1, code));
            }
            String rest = utf8(Arrays.copyOfRange(payload, 1, payload.length), "a URI record's URI");
            return UriPrefixes.prefix(code) + rest;
        }
        if (isWellKnown(RTD_SMART_POSTER)) {
            for (NdefRecord inner : new NdefMessage(payload).getRecords()) {
                if (inner.isWellKnown(RTD_URI)) {
                    return inner.toUri();
                }
            }
        }
        return null;
    }

    /**
     * The text of a well-known text record, decoded from UTF-8 or UTF-16 as its status byte says
     * (UTF-16 with a byte order mark, or big-endian without one).
     *
     * @return the text; null if this is not a text record
     * @throws FormatException if it is a text record, but malformed
     */
    public String toText() throws FormatException {
        if (!isWellKnown(RTD_TEXT)) {
            return null;
        }
        int start = 1 + checkedLanguageLength();
        byte[] text = Arrays.copyOfRange(payload, start, payload.length);
        if ((payload[0] & 0x80) == 0) {
            return utf8(text, "a text record's text");
        }
        if (text.length % 2 != 0) {
            throw new FormatException("a text record's UTF-16 text has an odd number of bytes, " + text.length);
        }
        return decode(text, StandardCharsets.UTF_16, "a text record's UTF-16 text");
    }

    /**
     * The language of a well-known text record, such as "en".
     *
     * @return the IANA language tag; null if this is not a text record
     * @throws FormatException if it is a text record, but malformed
     */
    public String textLanguage() throws FormatException {
        if (!isWellKnown(RTD_TEXT)) {
            return null;
        }
        return decode(Arrays.copyOfRange(payload, 1, 1 + checkedLanguageLength()), StandardCharsets.US_ASCII,
            "a text record's language code");
    }

    private int checkedLanguageLength() throws FormatException {
        if (payload.length == 0) {
            throw new FormatException("a text record's payload starts with its status byte, but it is empty");
        }
        int length = payload[0] & 0x3F;
        if (1 + length > payload.length) {
            throw new FormatException("a text record's language code has " + length + " bytes, but only "
                + (payload.length - 1) + " follow its status byte");
        }
        return length;
    }

    /**
     * The media type of a media-type record, in lower case.
     *
     * @return the media type without parameters, such as "text/plain"; null for other records
     */
    public String toMimeType() {
        if (tnf != TNF_MIME_MEDIA) {
            return null;
        }
        String mime = new String(type, StandardCharsets.US_ASCII);
        int parameters = mime.indexOf(';');
        return (parameters < 0 ? mime : mime.substring(0, parameters)).trim().toLowerCase(Locale.ROOT);
    }

    private static String utf8(byte[] bytes, String what) throws FormatException {
        return decode(bytes, StandardCharsets.UTF_8, what);
    }

    private static String decode(byte[] bytes, Charset charset, String what) throws FormatException {
        try {
            return charset.newDecoder().onMalformedInput(CodingErrorAction.REPORT)
                .onUnmappableCharacter(CodingErrorAction.REPORT).decode(ByteBuffer.wrap(bytes)).toString();
        } catch (CharacterCodingException e) {
            throw new FormatException(what + " is not " + charset.name() + " text");
        }
    }

    /**
     * This record alone as a message of one record (both its first and its last).
     *
     * @return the message's bytes
     */
    public byte[] toByteArray() {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        writeTo(out, true, true);
        return out.toByteArray();
    }

    /** Writes the record, short when its payload has at most 255 bytes, never chunked. */
    void writeTo(ByteArrayOutputStream out, boolean first, boolean last) {
        boolean shortRecord = payload.length <= 255;
        int header = (first ? 0x80 : 0) | (last ? 0x40 : 0) | (shortRecord ? 0x10 : 0) | (id.length > 0 ? 0x08 : 0)
            | tnf;
        out.write(header);
        out.write(type.length);
        if (shortRecord) {
            out.write(payload.length);
        } else {
            out.write(payload.length >>> 24);
            out.write(payload.length >>> 16);
            out.write(payload.length >>> 8);
            out.write(payload.length);
        }
        if (id.length > 0) {
            out.write(id.length);
        }
        out.write(type, 0, type.length);
        out.write(id, 0, id.length);
        out.write(payload, 0, payload.length);
    }

    /** How many bytes {@link #writeTo} writes. */
    int encodedLength() {
        return 2 + (payload.length <= 255 ? 1 : 4) + (id.length > 0 ? 1 : 0) + type.length + id.length + payload.length;
    }

    /**
     * Whether {@code other} is a record with the same TNF, type, ID and payload.
     *
     * @param other the object to compare with
     * @return whether it is the same record
     */
    @Override
    public boolean equals(Object other) {
        if (!(other instanceof NdefRecord)) {
            return false;
        }
        NdefRecord record = (NdefRecord) other;
        return tnf == record.tnf && Arrays.equals(type, record.type) && Arrays.equals(id, record.id)
            && Arrays.equals(payload, record.payload);
    }

    /**
     * A hash of the record's fields.
     *
     * @return the hash
     */
    @Override
    public int hashCode() {
        return ((tnf * 31 + Arrays.hashCode(type)) * 31 + Arrays.hashCode(id)) * 31 + Arrays.hashCode(payload);
    }

    /**
     * The record's fields, in hex.
     *
     * @return such as "NdefRecord tnf=1 type=55 payload=046578616D706C652E6F7267"
     */
    @Override
    public String toString() {
        return "NdefRecord tnf=" + tnf + (type.length > 0 ? " type=" + Hex.format(type) : "")
            + (id.length > 0 ? " id=" + Hex.format(id) : "")
            + (payload.length > 0 ? " payload=" + Hex.format(payload) : "");
    }
}
