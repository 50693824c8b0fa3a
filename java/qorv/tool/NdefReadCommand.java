package qorv.tool;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.List;
import java.util.Optional;
import qorv.internal.AtomicFile;
import qorv.ndef.FormatException;
import qorv.ndef.NdefCard;
import qorv.ndef.NdefMessage;
import qorv.ndef.NdefRecord;
import qorv.reader.Hex;
import qorv.reader.Reader;

/** {@code ndef read [FILE]}: the card's NDEF message, a line a record; with FILE, its bytes there too. */
final class NdefReadCommand implements NdefCommand.Part {
    /** The most payload bytes shown of a record that is not a URI or a text. */
    private static final int SHOWN_BYTES = 32;

    @Override
    public int run(Tool tool, Options options, List<String> arguments) throws UsageError, FileError, FormatException {
        CommandLine.expect(arguments, 0, 1, "ndef read");
        Path file = arguments.isEmpty() ? null : CommandLine.path(arguments.get(0), "FILE");
        if (file != null) {
            InputFiles.checkOutput(file, options);
        }
        Optional<NdefMessage> message;
        int capacity;
        try (Reader reader = Reader.open(options.port, options.baud)) {
            NdefCard tag = new NdefCard(reader.findCard());
            message = tag.readMessage();
            capacity = tag.capacity();
        }
        if (!message.isPresent()) {
            tool.out.printf("no NDEF message on the card (it holds up to %d bytes)%n", capacity);
            return 0;
        }
        byte[] bytes = message.get().toByteArray();
        tool.out.printf("NDEF message of %d bytes (the card holds up to %d):%n", bytes.length, capacity);
        NdefRecord[] records = message.get().getRecords();
        for (int i = 0; i < records.length; i++) {
            tool.out.printf("record %d: %s%n", i + 1, describe(records[i]));
        }
        if (file != null) {
            try {
                AtomicFile.write(file, bytes);
            } catch (IOException e) {
                throw FileError.writing(file, e, Main.FAILED);
            }
            tool.out.printf("wrote the message's %d bytes to %s%n", bytes.length, file);
        }
        return 0;
    }

    /** A record in words: a URI or a text as such, other kinds by their type, with the start of the payload. */
    static String describe(NdefRecord record) {
        String id = record.getId().length > 0 ? " (ID " + Hex.format(record.getId()) + ")" : "";
        byte[] type = record.getType();
        byte[] payload = record.getPayload();
        String typeText = new String(type, StandardCharsets.ISO_8859_1);
        try {
            String text = record.toText();
            if (text != null) {
                return "text (" + record.textLanguage() + ") " + text + id;
            }
            String uri = record.toUri();
            if (uri != null && record.getTnf() == NdefRecord.TNF_WELL_KNOWN && typeText.equals("U")) {
                return "URI " + uri + id;
            }
            if (uri != null && record.getTnf() == NdefRecord.TNF_WELL_KNOWN) {
                return "smart poster, URI " + uri + ", " + payload.length + " bytes" + id;
            }
        } catch (FormatException e) {
            return "well-known type " + typeText + ", malformed: " + e.getMessage() + id;
        }
        switch (record.getTnf()) {
            case NdefRecord.TNF_EMPTY:
                return "empty record";
            case NdefRecord.TNF_WELL_KNOWN:
                return "well-known type " + typeText + ", " + shown(payload) + id;
            case NdefRecord.TNF_MIME_MEDIA:
                return "media type " + typeText + ", " + shown(payload) + id;
            case NdefRecord.TNF_ABSOLUTE_URI:
                return "absolute URI " + typeText + ", " + shown(payload) + id;
            case NdefRecord.TNF_EXTERNAL_TYPE:
                return "external type " + typeText + ", " + shown(payload) + id;
            default:
                return "payload of unknown type (TNF " + record.getTnf() + "), " + shown(payload) + id;
        }
    }

    private static String shown(byte[] payload) {
        if (payload.length == 0) {
            return "no payload";
        }
        byte[] start = java.util.Arrays.copyOf(payload, Math.min(payload.length, SHOWN_BYTES));
        return payload.length + " bytes: " + Tool.spaced(start) + (payload.length > SHOWN_BYTES ? " ..." : "");
    }
}
