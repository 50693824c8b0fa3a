package qorv.internal;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.channels.SeekableByteChannel;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.SecureDirectoryStream;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.GroupPrincipal;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.SecureRandom;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.EnumSet;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.regex.Pattern;

/**
 * Files written whole or not at all: the bytes go to a temporary file beside the target, which
 * is synced to the disk and then renamed over it. Whatever fails on the way, the file that was
 * there stays as it was. Every file this library writes goes through here: card images, and the
 * native libraries the loader extracts.
 *
 * <p>Only ground of the user's own is written ({@link OwnGround}): a folder another user could
 * rename things in, or a link of another user's on the way, is refused, and so is a file of
 * another user's, a read-only file (as the shell's {@code >} refuses it), and anything but a
 * regular file. The file keeps what its user set, as if it had been written in place: a file
 * replaced keeps its permissions (and its group, where the user may give it; where not, the
 * group it takes instead, the user's, gets no more than everyone), a new one gets what the
 * user's umask gives any new file, and a link stays a link, its target being the file written.
 * The temporary file is the user's alone ({@code rw-------}) until it is complete; its group and
 * permissions are then set relative to the opened folder without following a link, so that
 * nothing swapped in under its name is changed. Temporary files of the user's left in the
 * folder by a save that never ended (a killed process) are removed by the next save there. The
 * temporary file's name is short, so that any name the file system takes can be written.
 */
public final class AtomicFile {
    private static final int ATTEMPTS = 16;
    private static final SecureRandom NAMES = new SecureRandom();
    private static final String PREFIX = ".javaTQ640-";
    private static final String SUFFIX = ".tmp";
    private static final Pattern TEMPORARY = Pattern.compile(Pattern.quote(PREFIX) + "[0-9a-f]+" + Pattern.quote(SUFFIX));
    private static final Set<PosixFilePermission> USER_ONLY = PosixFilePermissions.fromString("rw-------");
    /** When this run began to write files: a temporary file older than that was left by another run... */
    private static final long RUN_STARTED = System.currentTimeMillis();
    /** ...and if it is older than this too, no save still writing it is slower than that. */
    static final long LEFTOVER_MILLISECONDS = 60_000;

    private AtomicFile() {
    }

    /**
     * Writes {@code bytes} as the whole content of {@code target}.
     *
     * @param target the file to write; its folder must exist
     * @param bytes its new content
     * @throws IOException if it could not be written (or may not be, the reason saying why);
     *     {@code target} is then as it was
     */
    public static void write(Path target, byte[] bytes) throws IOException {
        write(target, bytes, () -> { });
    }

    /**
     * As {@link #write(Path, byte[])}; {@code beforeAttributes} runs once the temporary file is
     * written, before it gets its group and permissions (tests change the folder there).
     */
    static void write(Path target, byte[] bytes, Runnable beforeAttributes) throws IOException {
        try (OwnGround.Place place = placeOf(target)) {
            Folder folder = new Folder(place);
            BasicFileAttributes replaced = replacing(target, place, folder);
            folder.removeLeftovers();
            Set<PosixFilePermission> permissions = replaced instanceof PosixFileAttributes
                ? ((PosixFileAttributes) replaced).permissions() : folder.newFilePermissions();
            Path temporary = null;
            try {
                Created created = folder.createTemporary();
                temporary = created.name;
                try (SeekableByteChannel channel = created.channel) {
                    ByteBuffer buffer = ByteBuffer.wrap(bytes);
                    while (buffer.hasRemaining()) {
                        channel.write(buffer);
                    }
                    if (channel instanceof FileChannel) {
                        ((FileChannel) channel).force(true);
                    }
                }
                beforeAttributes.run();
                if (replaced instanceof PosixFileAttributes
                    && !folder.giveGroup(temporary, ((PosixFileAttributes) replaced).group())) {
                    permissions = groupNoMoreThanOthers(permissions);
                }
                if (permissions != null && !permissions.equals(USER_ONLY)) {
                    folder.view(temporary).setPermissions(permissions);
                }
                folder.rename(temporary, place.name);
            } catch (IOException | RuntimeException e) {
                if (temporary != null) {
                    folder.deleteQuietly(temporary);
                }
                throw e;
            }
            syncFolder(place.path.getParent());
        }
    }

    /**
     * Checks that {@code target} can be written now, before anything costly is done to make
     * its content: its folder exists, is the user's own ground and takes new files, and it is a
     * regular file of the user's that the user may write, or none yet.
     *
     * @param target the file that will be written
     * @throws IOException saying why it could not be written: {@link NoSuchFileException} for a
     *     missing folder, {@link java.nio.file.AccessDeniedException} for one that takes no new
     *     file, a {@link FileSystemException} with the reason otherwise
     */
    public static void checkWritable(Path target) throws IOException {
        try (OwnGround.Place place = placeOf(target)) {
            Folder folder = new Folder(place);
            replacing(target, place, folder);
            Created probe = folder.createTemporary();
            probe.channel.close();
            folder.deleteQuietly(probe.name);
        }
    }

    /** Where a write to {@code target} goes, or why it may not go there and what to do instead. */
    private static OwnGround.Place placeOf(Path target) throws IOException {
        try {
            return OwnGround.place(target);
        } catch (OwnGround.Refused e) {
            throw new OwnGround.Refused(target.toString(), e.getReason() + "; write it in a folder of your own"
                + (e.fix() != null ? ", or " + e.fix() : ""), null);
        }
    }

    /**
     * What is at the place now, or null for nothing yet; an exception when it may not be
     * replaced. Seen once, relative to the opened folder.
     */
    private static BasicFileAttributes replacing(Path target, OwnGround.Place place, Folder folder) throws IOException {
        BasicFileAttributes seen;
        try {
            seen = folder.attributes(place.name);
        } catch (NoSuchFileException e) {
            return null;
        }
        if (seen.isDirectory()) {
            throw new FileSystemException(target.toString(), null, "it is a folder");
        }
        if (!seen.isRegularFile()) {
            // a device or a FIFO is written to, never replaced by a file of the same name
            throw new FileSystemException(target.toString(), null, "it is not a regular file");
        }
        if (seen instanceof PosixFileAttributes && !OwnUser.is(((PosixFileAttributes) seen).owner())) {
            throw new FileSystemException(target.toString(), null, "it belongs to "
                + ((PosixFileAttributes) seen).owner().getName() + ", and a file of another user's is not replaced");
        }
        if (!Files.isWritable(place.path)) {
            throw new FileSystemException(target.toString(), null, "it is read-only");
        }
        return seen;
    }

    /**
     * The folder written in: the opened one, relative to which every call is made without
     * following a link; or, where it could not be opened (Windows), its path.
     */
    private static final class Folder {
        private static final LinkOption[] NO_LINK = {LinkOption.NOFOLLOW_LINKS};
        final Path path;
        final SecureDirectoryStream<Path> opened;
        final boolean posix;

        Folder(OwnGround.Place place) {
            this.path = place.path.getParent();
            this.opened = place.folder;
            this.posix = Files.getFileAttributeView(path, PosixFileAttributeView.class) != null;
        }

        BasicFileAttributes attributes(Path name) throws IOException {
            if (opened != null) {
                return opened.getFileAttributeView(name, PosixFileAttributeView.class, NO_LINK).readAttributes();
            }
            Class<? extends BasicFileAttributes> kind = posix ? PosixFileAttributes.class : BasicFileAttributes.class;
            return Files.readAttributes(path.resolve(name), kind, NO_LINK);
        }

        PosixFileAttributeView view(Path name) {
            return opened != null ? opened.getFileAttributeView(name, PosixFileAttributeView.class, NO_LINK)
                : Files.getFileAttributeView(path.resolve(name), PosixFileAttributeView.class, NO_LINK);
        }

        /** A new empty file of a name no one else uses, made with {@code attributes}, open for writing. */
        Created create(FileAttribute<?>... attributes) throws IOException {
            Set<OpenOption> options = new HashSet<>(Arrays.asList(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE,
                LinkOption.NOFOLLOW_LINKS));
            for (int attempt = 0; ; attempt++) {
                Path name = path.getFileSystem().getPath(PREFIX + Long.toHexString(NAMES.nextLong() & Long.MAX_VALUE)
                    + SUFFIX);
                try {
                    return new Created(name, opened != null ? opened.newByteChannel(name, options, attributes)
                        : Files.newByteChannel(path.resolve(name), options, attributes));
                } catch (FileAlreadyExistsException e) {
                    if (attempt == ATTEMPTS) {
                        throw e;
                    }
                }
            }
        }

        /** A new temporary file, the user's alone until it is complete. */
        Created createTemporary() throws IOException {
            return posix ? create(PosixFilePermissions.asFileAttribute(USER_ONLY)) : create();
        }

        /**
         * What a new file gets here (the umask, the folder's default ACL): seen on an empty file
         * made for the purpose and removed at once. Null without POSIX permissions.
         */
        Set<PosixFilePermission> newFilePermissions() throws IOException {
            if (!posix) {
                return null;
            }
            Created probe = create();
            try {
                probe.channel.close();
                return ((PosixFileAttributes) attributes(probe.name)).permissions();
            } finally {
                deleteQuietly(probe.name);
            }
        }

        /** Whether the file {@code name} has the group {@code group} now, given it if need be. */
        boolean giveGroup(Path name, GroupPrincipal group) {
            try {
                view(name).setGroup(group);
                return true;
            } catch (IOException | RuntimeException e) {
                // a group the user is not in: the file has the user's, as an editor's copy would
                try {
                    return group.equals(view(name).readAttributes().group());  // made with it, in a setgid folder
                } catch (IOException | RuntimeException unseen) {
                    return false;
                }
            }
        }

        void rename(Path from, Path to) throws IOException {
            if (opened != null) {
                opened.move(from, opened, to);
                return;
            }
            try {
                Files.move(path.resolve(from), path.resolve(to), StandardCopyOption.ATOMIC_MOVE,
                    StandardCopyOption.REPLACE_EXISTING);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(path.resolve(from), path.resolve(to), StandardCopyOption.REPLACE_EXISTING);
            }
        }

        void deleteQuietly(Path name) {
            try {
                if (opened != null) {
                    opened.deleteFile(name);
                } else {
                    Files.deleteIfExists(path.resolve(name));
                }
            } catch (IOException | RuntimeException e) {
                // gone already, or the next save here removes it
            }
        }

        /**
         * Removes the temporary files of the user's that earlier runs left here, killed in the
         * middle of a save: only regular files of the user's, named as this class names them, not
         * written to since before this run and for a while. Another user's are none of ours.
         */
        void removeLeftovers() {
            if (!posix) {
                return;
            }
            long before = Math.min(RUN_STARTED, System.currentTimeMillis() - LEFTOVER_MILLISECONDS);
            List<Path> names = new ArrayList<>();
            try (DirectoryStream<Path> entries = opened != null ? null : Files.newDirectoryStream(path)) {
                for (Path entry : opened != null ? opened : entries) {
                    if (TEMPORARY.matcher(entry.getFileName().toString()).matches()) {
                        names.add(entry.getFileName());
                    }
                }
            } catch (IOException | RuntimeException e) {
                return;  // a folder that cannot be listed keeps what it holds
            }
            for (Path name : names) {
                try {
                    PosixFileAttributes seen = (PosixFileAttributes) attributes(name);
                    if (seen.isRegularFile() && OwnUser.is(seen.owner()) && seen.lastModifiedTime().toMillis() < before) {
                        deleteQuietly(name);
                    }
                } catch (IOException | RuntimeException e) {
                    // gone meanwhile: the next one
                }
            }
        }
    }

    /**
     * The permissions of a file that could not keep its group: the group it has instead (the
     * user's, which may hold other users) gets no more than everyone has, so that what was given
     * to one group is not handed to another.
     */
    private static Set<PosixFilePermission> groupNoMoreThanOthers(Set<PosixFilePermission> permissions) {
        Set<PosixFilePermission> kept = EnumSet.noneOf(PosixFilePermission.class);
        kept.addAll(permissions);
        PosixFilePermission[][] groupAndOthers = {
            {PosixFilePermission.GROUP_READ, PosixFilePermission.OTHERS_READ},
            {PosixFilePermission.GROUP_WRITE, PosixFilePermission.OTHERS_WRITE},
            {PosixFilePermission.GROUP_EXECUTE, PosixFilePermission.OTHERS_EXECUTE},
        };
        for (PosixFilePermission[] pair : groupAndOthers) {
            if (!permissions.contains(pair[1])) {
                kept.remove(pair[0]);
            }
        }
        return kept;
    }

    /** A file just made: its name in the folder, and the channel it was made with. */
    private static final class Created {
        final Path name;
        final SeekableByteChannel channel;

        Created(Path name, SeekableByteChannel channel) {
            this.name = name;
            this.channel = channel;
        }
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
