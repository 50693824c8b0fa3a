package qorv.tool;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import qorv.internal.AtomicFile;
import qorv.internal.BoundedFiles;
import qorv.reader.Hex;

/**
 * The files the tool reads (images and keys, never more than it could need), and the check that
 * a file it writes is none of them.
 */
final class InputFiles {
    /** The most a file the tool reads may hold: far more than any image or keys file. */
    static final int MOST_BYTES = 1 << 20;

    private InputFiles() {
    }

    /**
     * A file the tool reads, whole, refused when it holds more than any file it reads should, or
     * when another user could make its open wait for ever ({@link BoundedFiles}).
     */
    static byte[] readBounded(Path path, String what) throws FileError {
        try {
            return BoundedFiles.read(path, MOST_BYTES);
        } catch (BoundedFiles.TooLarge e) {
            throw new FileError(what + " holds " + (e.size >= 0 ? e.size + " bytes, more than the tool reads (" + MOST_BYTES
                + ")" : "more than " + MOST_BYTES + " bytes, more than the tool reads"), Main.USAGE);
        } catch (IOException e) {
            throw FileError.reading(path, e);
        }
    }

    /**
     * Checks a file a command is to write, before anything costly (reading the card) is done: it
     * is none of the files the command reads, and it can be written now.
     */
    static void checkOutput(Path output, Options options) throws FileError {
        refuseAsOutput(output, options.inputs);
        try {
            AtomicFile.checkWritable(output);
        } catch (IOException e) {
            throw FileError.writing(output, e, Main.USAGE);
        }
    }

    /**
     * Refuses to write {@code output} when it is one of the files the command reads, by any name
     * (a link, a hard link): the command would replace what it works from.
     */
    private static void refuseAsOutput(Path output, Map<Path, String> inputs) throws FileError {
        for (Map.Entry<Path, String> input : inputs.entrySet()) {
            boolean same;
            try {
                same = Files.exists(output) && Files.isSameFile(output, input.getKey());
            } catch (IOException e) {
                same = false;  // one of them cannot be looked at: the write says why, if it is the output
            }
            if (same) {
                throw new FileError("cannot write " + output + ": it is a file this command reads (" + input.getValue()
                    + ")", Main.USAGE);
            }
        }
    }

    /**
     * A key on a line of a keys file: 12 hex digits, spaces and colons between them left out,
     * as on the command line. A line that is not one is said by what is wrong with it, never by
     * what it holds: it may be a key mistyped, or two on one line, and errors reach logs.
     */
    private static byte[] key(String line, String where) throws UsageError {
        String digits = line.replaceAll("[\\s:]", "");
        if (!digits.matches("[0-9A-Fa-f]*")) {
            throw new UsageError(where + " holds a character that is not a hex digit; a key is 12 hex digits"
                + " (the line is not shown: it may hold keys)");
        }
        if (digits.length() != 12) {
            throw new UsageError(where + " holds " + digits.length() + " hex digits; a key is 12 (the line is not shown:"
                + " it may hold keys)");
        }
        return Hex.parse(digits);
    }

    /** Keys one a line, as dump tools take them: 12 hex digits; blank lines and # comments. */
    static List<byte[]> keys(String path) throws UsageError, FileError {
        byte[] content = readBounded(CommandLine.path(path, "--keys"), "--keys " + path);
        for (byte b : content) {
            boolean control = b >= 0 && b < 0x20 && b != '\n' && b != '\r' && b != '\t' || b == 0x7F;
            if (control) {
                throw new FileError("--keys " + path + " is not text: keys are 12 hex digits a line", Main.USAGE);
            }
        }
        String[] lines = new String(content, StandardCharsets.UTF_8).split("\n", -1);
        List<byte[]> keys = new ArrayList<>();
        for (int i = 0; i < lines.length; i++) {
            String line = lines[i].replaceAll("#.*", "").trim();
            if (!line.isEmpty()) {
                keys.add(key(line, "--keys " + path + " line " + (i + 1)));
            }
        }
        if (keys.isEmpty()) {
            throw new UsageError("--keys: " + path + " holds no key");
        }
        return keys;
    }
}
