package qorv.tool;

import java.util.Arrays;
import java.util.Locale;
import qorv.ndef.ApplicationDirectory;
import qorv.ndef.FormatException;
import qorv.reader.MemoryCard;
import qorv.reader.SectorTrailer;

/**
 * inspect's notes of a card's application directory, when sector 0's trailer announces one: the
 * directory's own sectors say so, and each sector it covers gets its application, such as "in
 * the application directory: NDEF (stored 03 E1)". A directory not read whole, or damaged, is said so on
 * sector 0, and its applications are then left unsaid.
 */
final class DirectoryNotes {
    private static final int BLOCK = CardReport.BLOCK;

    private DirectoryNotes() {
    }

    static void annotate(CardReport report) {
        CardImages.Image image = report.image;
        int at = MemoryCard.trailerOf(0) * BLOCK + SectorTrailer.ACCESS_OFFSET + 3;
        if (!image.knownFrom(at, at + 1) || !ApplicationDirectory.announced(image.bytes[at] & 0xFF)) {
            return;  // no directory, as on most cards: nothing to say
        }
        int generalPurposeByte = image.bytes[at] & 0xFF;
        CardReport.Sector first = report.sectors.get(0);
        int version;
        try {
            version = ApplicationDirectory.versionOf(generalPurposeByte);
        } catch (FormatException e) {
            first.notes.add(e.getMessage());
            return;
        }
        int sectors = report.sectors.size();
        int second = ApplicationDirectory.SECOND_SECTOR;
        if (version == 2 && sectors <= second) {
            first.notes.add(String.format(Locale.ROOT, "the general-purpose byte, %02X, announces an application"
                + " directory of version 2, which goes on in sector 16, but this card has %d sectors",
                generalPurposeByte, sectors));
            return;
        }
        first.notes.add("holds the application directory, version " + version
            + (version == 2 ? " (its second part in sector 16)" : ""));
        if (version == 2) {
            report.sectors.get(second).notes.add("holds the application directory's second part (version 2)");
        }
        int firstPart = BLOCK;  // blocks 1 and 2
        int secondPart = MemoryCard.firstBlock(second) * BLOCK;  // blocks 64 to 66
        if (!image.knownFrom(firstPart, firstPart + 2 * BLOCK)
                || version == 2 && !image.knownFrom(secondPart, secondPart + 3 * BLOCK)) {
            first.notes.add("the application directory was not read whole: its sectors' applications are not known");
            return;
        }
        ApplicationDirectory directory;
        try {
            directory = ApplicationDirectory.parse(generalPurposeByte,
                Arrays.copyOfRange(image.bytes, firstPart, firstPart + 2 * BLOCK),
                version == 2 ? Arrays.copyOfRange(image.bytes, secondPart, secondPart + 3 * BLOCK) : null);
        } catch (FormatException e) {
            first.notes.add(e.getMessage() + ": its sectors' applications are left unsaid");
            return;
        }
        for (int sector = 1; sector < Math.min(directory.sectors(), sectors); sector++) {
            if (!directory.holdsDirectory(sector)) {
                report.sectors.get(sector).notes.add("in the application directory: "
                    + ApplicationDirectory.describe(directory.applicationOf(sector)));
            }
        }
    }
}
