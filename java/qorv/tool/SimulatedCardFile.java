package qorv.tool;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.Arrays;
import qorv.internal.AtomicFile;
import qorv.simulator.CpuCardBuilder;
import qorv.simulator.MemoryCardBuilder;
import qorv.simulator.SimulatedMemoryCard;
import qorv.simulator.SimulatedReader;

/**
 * {@code --simulator=FILE}: the simulated reader's memory card kept in a file from one run of
 * the tool to the next. The card is read from FILE before the command (a fresh 1K card, UID
 * C25A197E, when FILE does not exist yet), in the reader attached on the command's port beside
 * the simulator's own CPU card; and written back whole, in the form it came in (raw, or hex text
 * with its comments), when the command succeeds and the card changed or FILE is new. A command
 * that fails leaves FILE as it was.
 */
final class SimulatedCardFile implements AutoCloseable {
    private final Path file;
    private final SimulatedReader reader;
    private final SimulatedMemoryCard card;
    private final byte[] loaded;  // the card as read; null when FILE is new

    private SimulatedCardFile(Path file, SimulatedReader reader, SimulatedMemoryCard card, byte[] loaded) {
        this.file = file;
        this.reader = reader;
        this.card = card;
        this.loaded = loaded;
    }

    /** The card of {@code file} in a reader attached on {@code port}; FILE must be writable, for the save. */
    static SimulatedCardFile open(Path file, int port) throws UsageError, FileError {
        if (port >= 17) {
            throw new UsageError("--simulator=FILE takes --port 1 to 16, not " + port);
        }
        boolean exists = Files.exists(file, LinkOption.NOFOLLOW_LINKS) || Files.exists(file);
        MemoryCardBuilder builder = exists ? MemoryCardBuilder.fromImage(
            InputFiles.readBounded(file, "--simulator's FILE " + file)) : MemoryCardBuilder.oneK("C25A197E");
        try {
            AtomicFile.checkWritable(file);  // before the command, which may write to the card
        } catch (IOException e) {
            throw FileError.writing(file, e, Main.USAGE);
        }
        SimulatedReader reader = SimulatedReader.attach(port);
        try {
            SimulatedMemoryCard card = reader.insert(builder);
            reader.insert(CpuCardBuilder.standard());
            return new SimulatedCardFile(file, reader, card, exists ? card.image() : null);
        } catch (IllegalArgumentException e) {
            reader.close();
            throw new FileError("--simulator's FILE " + file + ": " + e.getMessage(), Main.USAGE);
        } catch (RuntimeException e) {
            reader.close();
            throw e;
        }
    }

    /** Writes the card back to FILE, whole, if it changed or FILE is new. */
    void save() throws FileError {
        if (loaded != null && Arrays.equals(loaded, card.image())) {
            return;
        }
        try {
            card.saveImage(file);
        } catch (IOException e) {
            throw FileError.writing(file, e, Main.FAILED);
        }
    }

    @Override
    public void close() {
        reader.close();
    }
}
