package qorv.tool;

import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import qorv.internal.AtomicFile;
import qorv.reader.Hex;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;

/**
 * {@code inspect [FILE]}: the memory card in the reader, or an image, seen whole: block 0
 * decoded, then each sector's keys, access conditions in words, value blocks and data. With
 * {@code --html PAGE}, the same as a page of its own.
 */
final class InspectCommand implements Command {
    /** What adds notes to a sector: its conditions', and the card's application directory's. */
    static final List<CardReport.Annotator> ANNOTATORS =
        Arrays.asList(CardReport::noteConditions, DirectoryNotes::annotate);

    @Override
    public int run(Tool tool, Options options, List<String> arguments) throws UsageError, FileError {
        CommandLine.expect(arguments, 0, 1, "inspect");
        Path page = options.html == null ? null : CommandLine.path(options.html, "--html");
        Path file = arguments.isEmpty() ? null : CommandLine.path(arguments.get(0), "FILE");
        if (file != null) {
            options.inputs.put(file, "FILE " + file);
        }
        if (page != null) {
            InputFiles.checkOutput(page, options);  // before the card is read, which may take long
        }
        CardReport report;
        String source;
        List<String> missing = new ArrayList<>();
        if (arguments.isEmpty()) {
            CardImages.Dump dump;
            String uid;
            try (Reader reader = Reader.open(options.port, options.baud)) {
                MemoryCard card = reader.findCard();
                uid = card.uidHex();
                dump = new CardImages(card, options.keys(), tool.err, tool.onTerminal()).dump();
            }
            report = CardReport.of(dump.image, ANNOTATORS);
            for (CardReport.Sector sector : report.sectors) {
                sector.openedBy = openedBy(dump, sector);
                sector.keysNotFound.addAll(keysNotFound(dump, sector));
            }
            // A key not found fails nothing here when every block was read: a tag's key B is secret by design.
            missing.addAll(dump.blocksMissing);
            source = "the card in the reader (UID " + uid + ")";
        } else {
            try {
                report = CardReport.of(CardImages.parse(InputFiles.readBounded(file, "FILE " + file)), ANNOTATORS);
            } catch (CardImages.NotAnImage e) {
                throw new FileError("FILE " + file + " " + e.getMessage(), Main.USAGE);
            }
            source = file.toString();
        }
        for (String line : missing) {
            tool.err.println("javaTQ640: " + line);
        }
        if (page != null) {
            try {
                AtomicFile.write(page, CardPage.html(report, source, options.showKeys).getBytes(StandardCharsets.UTF_8));
            } catch (IOException e) {
                throw FileError.writing(page, e, Main.FAILED);
            }
            tool.out.printf("wrote the page of %s to %s%s%n", source, page,
                options.showKeys ? "" : " (keys hidden; --show-keys shows them)");
        } else {
            print(tool.out, report, source);
        }
        return missing.isEmpty() ? 0 : Main.FAILED;
    }

    /** Which keys among those tried the card took for the sector, in words. */
    private static List<String> openedBy(CardImages.Dump dump, CardReport.Sector sector) {
        List<String> keys = new ArrayList<>();
        byte[] keyA = dump.keyA[sector.number];
        byte[] keyB = dump.keyB[sector.number];
        if (keyA != null) {
            keys.add("key A " + Hex.format(keyA));
        }
        if (keyB != null) {
            boolean data = sector.conditions != null && sector.conditions.keyBReadable();
            keys.add("key B " + Hex.format(keyB) + (data ? " (authenticates, but opens nothing: it is readable)"
                : ""));
        }
        return keys;
    }

    /** The keys the card took none of those tried for, and did not give back: key A never reads back, key B may. */
    private static List<String> keysNotFound(CardImages.Dump dump, CardReport.Sector sector) {
        List<String> keys = new ArrayList<>();
        if (dump.keyA[sector.number] == null) {
            keys.add("key A");
        }
        if (dump.keyB[sector.number] == null && !(sector.conditions != null && sector.conditions.keyBReadable())) {
            keys.add("key B");
        }
        return keys;
    }

    static void print(PrintStream out, CardReport report, String source) {
        out.printf("%s card, %s: %d sectors, %d blocks%n", report.fourK() ? "4K" : "1K", source, report.sectors.size(),
            report.image.blocks());
        out.println("block 0: " + report.manufacturer());
        for (CardReport.Sector sector : report.sectors) {
            out.println();
            String opened = sector.opened();
            out.printf("sector %d, blocks %d-%d%s%n", sector.number, sector.first(), sector.last(),
                opened == null ? "" : ": " + opened);
            CardReport.Sector same = sameConditions(report, sector);
            if (same != null) {
                out.println("  access bytes " + sector.trailer().hex(6, 10) + ", as in sector " + same.number);
            } else {
                if (sector.conditions != null) {
                    out.println("  access bytes " + sector.trailer().hex(6, 10));
                }
                for (String line : CardReport.conditionLines(sector)) {
                    out.println("  " + line);
                }
                for (String note : sector.notes) {
                    out.println("  note: " + note);
                }
            }
            for (CardReport.Block block : sector.blocks) {
                out.printf("  %3d  %s  %s%n", block.number, block.hex(0, CardReport.BLOCK),
                    block.kind == CardReport.Kind.DATA ? "|" + block.text() + "|" : CardReport.about(block));
            }
        }
    }

    /**
     * An earlier sector of the same size whose conditions and notes this one repeats, or null:
     * said once, a card's repeated conditions fit on a screen.
     */
    private static CardReport.Sector sameConditions(CardReport report, CardReport.Sector sector) {
        if (sector.conditions == null) {
            return null;
        }
        for (CardReport.Sector earlier : report.sectors.subList(0, sector.number)) {
            if (sector.conditions.equals(earlier.conditions) && sector.notes.equals(earlier.notes)
                    && sector.blocks.size() == earlier.blocks.size()) {
                return earlier;
            }
        }
        return null;
    }
}
