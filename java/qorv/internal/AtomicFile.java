package qorv.internal;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.SecureRandom;
import java.util.EnumSet;

/**
 * Files written whole or not at all: the bytes go to a temporary file beside the target, which
 * is synced to the disk and then renamed over it. Whatever fails on the way, the file that was
 * there stays as it was. Every file this library writes goes through here: card images, and the
 * native libraries the loader extracts.
 *
 * <p>The file keeps what its user set, as if it had been written in place: a file replaced keeps
 * its permissions (and its group, where the user may give it), a new one gets what the user's
 * umask gives any new file, and a symbolic link stays a link, its target being the file written
 * (in the target's own folder). A link is followed only when it is the user's own: in a folder
 * others may write to, another user's link could lead the write to any file of the user's (Linux
 * refuses such links in sticky folders for the same reason). The temporary file's name is short,
 * so that any name the file system takes can be written.
 */
public final class AtomicFile {
    /** Links followed from the name given to the file written, at most, as the kernel does. */
    private static final int MOST_LINKS = 40;
    private static final int ATTEMPTS = 16;
    private static final SecureRandom NAMES = new SecureRandom();

    private AtomicFile() {
    }

    /**
     * Writes {@code bytes} as the whole content of {@code target}.
     *
     * @param target the file to write; its folder must exist
     * @param bytes its new content
     * @throws IOException if it could not be written (or it is a link of another user's);
     *     {@code target} is then as it was
     */
    public static void write(Path target, byte[] bytes) throws IOException {
        Path file = followLinks(target.toAbsolutePath());
        PosixFileAttributes replaced = replacing(target, file);
        Temporary temporary = Temporary.beside(file, replaced != null);
        try {
            try (FileChannel channel = temporary.channel) {
                if (replaced != null) {
                    keepOwnership(temporary.path, replaced);  // the channel is open for writing, whatever they allow
                }
                ByteBuffer buffer = ByteBuffer.wrap(bytes);
                while (buffer.hasRemaining()) {
                    channel.write(buffer);
                }
                channel.force(true);
            }
            try {
                Files.move(temporary.path, file, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(temporary.path, file, StandardCopyOption.REPLACE_EXISTING);
            }
        } catch (IOException | RuntimeException e) {
            Files.deleteIfExists(temporary.path);
            throw e;
        }
        syncFolder(file.getParent());
    }

    /**
     * Checks that {@code target} can be written now, before anything costly is done to make
     * its content: its folder exists and takes new files, it is not a folder itself, and no link
     * of another user's leads to it.
     *
     * @param target the file that will be written
     * @throws IOException saying why it could not be written: {@link NoSuchFileException} for a
     *     missing folder, {@link java.nio.file.AccessDeniedException} for one that takes no new
     *     file, a {@link FileSystemException} with the reason otherwise
     */
    public static void checkWritable(Path target) throws IOException {
        Path file = followLinks(target.toAbsolutePath());
        replacing(target, file);
        Temporary temporary = Temporary.beside(file, false);
        temporary.channel.close();
        Files.delete(temporary.path);
    }

    /**
     * The file a write to {@code path} replaces or makes: where its symbolic links lead, each of
     * them the user's own. Where files have no POSIX owner (Windows), links are followed as they are.
     */
    static Path followLinks(Path path) throws IOException {
        Path file = path;
        for (int links = 0; Files.isSymbolicLink(file); links++) {
            if (links == MOST_LINKS) {
                throw new FileSystemException(path.toString(), null, "too many levels of symbolic links");
            }
            PosixFileAttributeView link = Files.getFileAttributeView(file, PosixFileAttributeView.class,
                LinkOption.NOFOLLOW_LINKS);
            if (link != null && !OwnUser.is(link.readAttributes().owner())) {
                throw new FileSystemException(path.toString(), null, "it is a link of another user's");
            }
            file = file.resolveSibling(Files.readSymbolicLink(file));
        }
        return file;
    }

    /**
     * The attributes of the file {@code file} replaces, or null for a new one (or a file system
     * without POSIX permissions); an exception when it cannot be written to at all.
     */
    private static PosixFileAttributes replacing(Path target, Path file) throws IOException {
        Path folder = file.getParent();
        if (folder == null || !Files.isDirectory(folder)) {
            throw new NoSuchFileException(target.toString(), null, "no such folder");
        }
        if (Files.isDirectory(file, LinkOption.NOFOLLOW_LINKS)) {
            throw new FileSystemException(target.toString(), null, "it is a folder");
        }
        if (Files.exists(file, LinkOption.NOFOLLOW_LINKS) && !Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS)) {
            // a device or a FIFO is written to, never replaced by a file of the same name
            throw new FileSystemException(target.toString(), null, "it is not a regular file");
        }
        PosixFileAttributeView view = Files.getFileAttributeView(file, PosixFileAttributeView.class,
            LinkOption.NOFOLLOW_LINKS);
        try {
            return view == null ? null : view.readAttributes();
        } catch (NoSuchFileException e) {
            return null;
        }
    }

    /**
     * A new empty file beside the one written, open for writing, of a short name no one else
     * uses, made as any new file is: with what the user's umask leaves of read and write for all.
     */
    private static final class Temporary {
        final Path path;
        final FileChannel channel;

        private Temporary(Path path, FileChannel channel) {
            this.path = path;
            this.channel = channel;
        }

        /**
         * A new file beside {@code file}. One that is to replace a file is made the user's alone
         * until it has that file's group and permissions: made with the umask's, it could be
         * opened by others in between and read through that descriptor once written.
         */
        static Temporary beside(Path file, boolean ownerOnly) throws IOException {
            FileAttribute<?>[] attributes = ownerOnly
                ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(EnumSet.of(
                    PosixFilePermission.OWNER_READ, PosixFilePermission.OWNER_WRITE))}
                : new FileAttribute<?>[0];
            for (int attempt = 0; ; attempt++) {
                Path path = file.resolveSibling(".javaTQ640-" + Long.toHexString(NAMES.nextLong() & Long.MAX_VALUE)
                    + ".tmp");
                try {
                    return new Temporary(path, FileChannel.open(path, EnumSet.of(StandardOpenOption.CREATE_NEW,
                        StandardOpenOption.WRITE), attributes));
                } catch (FileAlreadyExistsException e) {
                    if (attempt == ATTEMPTS) {
                        throw e;
                    }
                }
            }
        }
    }

    /** Gives the new file the permissions and group of the one it replaces, where the user may. */
    private static void keepOwnership(Path temporary, PosixFileAttributes replaced) throws IOException {
        PosixFileAttributeView view = Files.getFileAttributeView(temporary, PosixFileAttributeView.class);
        try {
            view.setGroup(replaced.group());
        } catch (IOException e) {
            // a group the user is not in: the file takes the user's, as an editor's copy would
        }
        view.setPermissions(replaced.permissions());
    }

    /** The rename reaches the disk with the folder; where a folder cannot be opened, so be it. */
    private static void syncFolder(Path folder) {
        try (FileChannel channel = FileChannel.open(folder, StandardOpenOption.READ)) {
            channel.force(true);
        } catch (IOException | RuntimeException e) {
            // Windows opens no folder as a file; its rename is already durable enough there
        }
    }
}
