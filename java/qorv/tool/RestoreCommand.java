package qorv.tool;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;

/** {@code restore FILE}: an image's data blocks (and, when asked, its trailers) back to the card. */
final class RestoreCommand implements Command {
    /** The image's blocks a restore leaves alone whatever they hold, each kind in a line with why. */
    static List<String> skipped(MemoryCard card, boolean withTrailers) {
        List<String> lines = new ArrayList<>();
        lines.add("skipped block 0: the manufacturer's block, which cards do not let be written");
        if (!withTrailers) {
            List<Integer> trailers = new ArrayList<>();
            for (int sector = 0; sector < card.sectors(); sector++) {
                trailers.add(MemoryCard.trailerOf(sector));
            }
            lines.add("skipped the " + trailers.size() + " sector trailers, blocks " + trailers + ": their keys and"
                + " access bits (--with-trailers writes them)");
        }
        return lines;
    }

    @Override
    public int run(Tool tool, Options options, List<String> arguments) throws UsageError, FileError {
        CommandLine.expect(arguments, 1, 1, "restore");
        Path file = CommandLine.path(arguments.get(0), "FILE");
        CardImages.Image image;
        try {
            image = CardImages.parse(InputFiles.readBounded(file, "FILE " + file));
        } catch (CardImages.NotAnImage e) {
            throw new FileError("FILE " + file + " " + e.getMessage(), Main.USAGE);
        }
        try (Reader reader = Reader.open(options.port, options.baud)) {
            MemoryCard card = reader.findCard();
            int size = card.blocks() * CardImages.BLOCK;
            if (image.bytes.length != size) {
                throw new UsageError("FILE holds " + image.blocks() + " blocks; this card has " + card.blocks());
            }
            if (options.withTrailers) {
                List<Integer> unknown = CardImages.unknownTrailers(image, card.sectors());
                if (!unknown.isEmpty()) {
                    throw new UsageError("FILE: the trailers of sectors " + unknown + " hold bytes not known (--),"
                        + " which would be written as keys or access bits; nothing was written");
                }
                List<Integer> broken = CardImages.brokenTrailers(image.bytes, card.sectors());
                if (!broken.isEmpty()) {
                    throw new UsageError("FILE: the trailers of sectors " + broken + " have inconsistent access"
                        + " bytes, which would lock those sectors for good; nothing was written");
                }
                List<Integer> freezing = CardImages.freezingTrailers(image.bytes, card.sectors());
                if (!freezing.isEmpty() && !options.allowFreeze) {
                    throw new UsageError("FILE: the trailers of sectors " + freezing + " let no key write their"
                        + " access bytes again, which would freeze those sectors' conditions for good; nothing was"
                        + " written (--allow-freeze writes them all the same)");
                }
            }
            List<String> missing = new CardImages(card, options.keys(), tool.err, tool.onTerminal())
                .restore(image, options.withTrailers, options.allowFreeze);
            for (String line : missing) {
                tool.err.println("javaTQ640: " + line);
            }
            tool.out.printf("restored %s to the card%s%n", file, missing.isEmpty() ? "" : ", partly");
            for (String line : skipped(card, options.withTrailers)) {
                tool.out.println(line);
            }
            return missing.isEmpty() ? 0 : Main.FAILED;
        }
    }
}
