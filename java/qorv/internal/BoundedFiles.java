package qorv.internal;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.Arrays;

/**
 * Files the library reads whole (card images, keys, NDEF messages), never further than its
 * caller could need and never waiting on another user: a regular file's size is looked at
 * before it is read, a file whose size is not known in advance (a device, a pipe) is read no
 * further than that, and a FIFO, socket or device of another user's is not opened at all
 * ({@link OwnGround#othersSpecialFile}): one left in a shared folder under the name the user
 * reads would hold the program for good.
 */
public final class BoundedFiles {
    private BoundedFiles() {
    }

    /** A file holding more than its reader takes. */
    public static final class TooLarge extends FileSystemException {
        private static final long serialVersionUID = 1L;
        /** Its size, or -1 where it was not known before reading (a device, a pipe). */
        public final long size;

        TooLarge(Path file, long size, int most) {
            super(file.toString(), null, (size >= 0 ? "it holds " + size + " bytes" : "it holds more than " + most
                + " bytes") + ", more than is read (" + most + ")");
            this.size = size;
        }
    }

    /**
     * The whole content of {@code file}, at most {@code most} bytes.
     *
     * @param file the file
     * @param most the most it may hold
     * @return its bytes
     * @throws TooLarge if it holds more
     * @throws IOException if it cannot be read, or is a folder, or a FIFO, socket or device of
     *     another user's (the reason says which)
     */
    public static byte[] read(Path file, int most) throws IOException {
        if (Files.isDirectory(file)) {
            throw new FileSystemException(file.toString(), null, "it is a folder");
        }
        BasicFileAttributes attributes = Files.readAttributes(file, BasicFileAttributes.class);
        if (attributes.isRegularFile() && attributes.size() > most) {
            throw new TooLarge(file, attributes.size(), most);
        }
        String others = attributes.isRegularFile() ? null : OwnGround.othersSpecialFile(file);
        if (others != null) {
            throw new FileSystemException(file.toString(), null, "it is " + others
                + ", and opening it could wait for ever; give a file, or a FIFO of your own");
        }
        try (InputStream in = Files.newInputStream(file)) {
            byte[] content = new byte[most + 1];
            int length = 0;
            for (int n; length < content.length && (n = in.read(content, length, content.length - length)) > 0; ) {
                length += n;
            }
            if (length > most) {
                throw new TooLarge(file, -1, most);
            }
            return Arrays.copyOf(content, length);
        }
    }
}
