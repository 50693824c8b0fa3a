package qorv.tool;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * {@code diff A B}: what changed between two images of a card, raw or hex text: the blocks and
 * bytes, grouped by sector, value blocks' values, and for a trailer both sides' access
 * conditions in words. A byte not known ({@code --}) on either side is not compared, but said.
 * Exit 0 when every byte known on both sides is the same, 1 when one differs.
 */
final class DiffCommand implements Command {
    @Override
    public int run(Tool tool, Options options, List<String> arguments) throws UsageError, FileError {
        CommandLine.expect(arguments, 2, 2, "diff");
        CardReport a = report(arguments.get(0), "A");
        CardReport b = report(arguments.get(1), "B");
        if (a.image.blocks() != b.image.blocks()) {
            throw new FileError("A " + arguments.get(0) + " is a " + (a.fourK() ? "4K" : "1K") + " card's image and B "
                + arguments.get(1) + " a " + (b.fourK() ? "4K" : "1K") + " card's: they do not compare", Main.USAGE);
        }
        int blocksDiffering = 0;
        int bytesDiffering = 0;
        int notCompared = 0;
        List<Integer> sectorsDiffering = new ArrayList<>();
        for (int s = 0; s < a.sectors.size(); s++) {
            CardReport.Sector sectorA = a.sectors.get(s);
            CardReport.Sector sectorB = b.sectors.get(s);
            List<String> lines = new ArrayList<>();
            for (int i = 0; i < sectorA.blocks.size(); i++) {
                CardReport.Block blockA = sectorA.blocks.get(i);
                CardReport.Block blockB = sectorB.blocks.get(i);
                List<Integer> differing = new ArrayList<>();
                List<Integer> unknown = new ArrayList<>();
                for (int at = 0; at < CardReport.BLOCK; at++) {
                    if (!blockA.known[at] || !blockB.known[at]) {
                        if (blockA.known[at] != blockB.known[at]) {
                            unknown.add(at);
                        }
                    } else if (blockA.bytes[at] != blockB.bytes[at]) {
                        differing.add(at);
                    }
                }
                notCompared += unknown.size();
                if (!differing.isEmpty()) {
                    blocksDiffering++;
                    bytesDiffering += differing.size();
                    block(lines, sectorA, sectorB, blockA, blockB, differing);
                }
                if (!unknown.isEmpty()) {
                    lines.add("  block " + blockA.number + ": " + ranges(unknown) + " known on one side only (--),"
                        + " not compared");
                }
            }
            if (!lines.isEmpty()) {
                tool.out.printf("sector %d, blocks %d-%d%n", s, sectorA.first(), sectorA.last());
                lines.forEach(tool.out::println);
                if (lines.stream().anyMatch(line -> !line.endsWith("not compared"))) {
                    sectorsDiffering.add(s);
                }
            }
        }
        if (bytesDiffering == 0) {
            tool.out.println("the same" + (notCompared == 0 ? "" : " where both are known (" + notCompared
                + " bytes known on one side only)"));
            return 0;
        }
        tool.out.printf("%s, in %s of %s %s%s%n", bytesDiffering == 1 ? "1 byte differs" : bytesDiffering
            + " bytes differ", counted(blocksDiffering, "block"), counted(sectorsDiffering.size(), "sector"),
            sectorsDiffering, notCompared == 0 ? "" : "; " + notCompared + " bytes known on one side only");
        return Main.FAILED;
    }

    private static CardReport report(String name, String which) throws UsageError, FileError {
        Path file = CommandLine.path(name, which);
        try {
            return CardReport.of(CardImages.parse(InputFiles.readBounded(file, which + " " + file)),
                Collections.emptyList());
        } catch (CardImages.NotAnImage e) {
            throw new FileError(which + " " + file + " " + e.getMessage(), Main.USAGE);
        }
    }

    /** A block that differs: both sides' bytes, marks under the bytes that differ, and what they mean. */
    private static void block(List<String> lines, CardReport.Sector sectorA, CardReport.Sector sectorB,
            CardReport.Block blockA, CardReport.Block blockB, List<Integer> differing) {
        boolean trailer = blockA.number == sectorA.last();
        lines.add("  block " + blockA.number + (trailer ? " (trailer)" : "") + ": " + ranges(differing) + " differ");
        lines.add("    A  " + blockA.hex(0, CardReport.BLOCK));
        lines.add("    B  " + blockB.hex(0, CardReport.BLOCK));
        StringBuilder marks = new StringBuilder("       ");
        for (int at = 0; at < CardReport.BLOCK; at++) {
            marks.append(differing.contains(at) ? "^^" : "  ").append(at < CardReport.BLOCK - 1 ? " " : "");
        }
        lines.add(marks.toString().replaceAll("\\s+$", ""));
        if (blockA.kind == CardReport.Kind.VALUE || blockB.kind == CardReport.Kind.VALUE) {
            lines.add("    A: " + (blockA.kind == CardReport.Kind.VALUE ? CardReport.valueWords(blockA) : "no value block"));
            lines.add("    B: " + (blockB.kind == CardReport.Kind.VALUE ? CardReport.valueWords(blockB) : "no value block"));
        }
        if (trailer) {
            List<String> parts = new ArrayList<>();
            String[] names = {"key A", "access bytes", "general-purpose byte", "key B"};
            int[][] spans = {{0, 6}, {6, 9}, {9, 10}, {10, 16}};
            for (int p = 0; p < names.length; p++) {
                for (int at : differing) {
                    if (at >= spans[p][0] && at < spans[p][1]) {
                        parts.add(names[p]);
                        break;
                    }
                }
            }
            lines.add("    changed: " + String.join(", ", parts));
            if (parts.contains("access bytes")) {
                for (String line : CardReport.conditionLines(sectorA)) {
                    lines.add("    A: " + line);
                }
                for (String line : CardReport.conditionLines(sectorB)) {
                    lines.add("    B: " + line);
                }
            }
        }
    }

    /** Byte positions as ranges: "bytes 2, 5-7" or "byte 3". */
    static String ranges(List<Integer> positions) {
        List<String> parts = new ArrayList<>();
        for (int i = 0; i < positions.size(); i++) {
            int from = positions.get(i);
            int to = from;
            while (i + 1 < positions.size() && positions.get(i + 1) == to + 1) {
                to = positions.get(++i);
            }
            parts.add(from == to ? String.valueOf(from) : from + "-" + to);
        }
        return (positions.size() == 1 ? "byte " : "bytes ") + String.join(", ", parts);
    }

    private static String counted(int count, String what) {
        return count + " " + what + (count == 1 ? "" : "s");
    }
}
