package qorv.internal;

import java.io.Closeable;
import java.io.IOException;
import java.nio.file.AccessDeniedException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.SecureDirectoryStream;
import java.nio.file.attribute.BasicFileAttributeView;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Deque;
import java.util.List;
import java.util.Map;

/**
 * Whether a file or folder is ground of the user's own: nothing another user of the machine
 * does can change it, or change what its path leads to. The one rule of the library for it,
 * which the loader (its extraction folders, the reader library beside the jar) and the file
 * writers go by:
 *
 * <ul>
 *   <li>every folder on the path, from the file system's root down, belongs to root or the user,
 *       and no one else may rename what it holds: neither its group nor others may write to it,
 *       or it has the sticky bit (as {@code /tmp} has), and then the entry on the path in it
 *       belongs to root or the user;</li>
 *   <li>every entry on the path, a link included, belongs to root or the user; a link is followed
 *       only then, and where it leads is judged the same way;</li>
 *   <li>a file to be loaded is not writable by its group or others either.</li>
 * </ul>
 *
 * A folder whose group may write to it is refused whatever the group is called: a group named
 * after the user may hold others. Each step is judged on the folder as opened, relative to the
 * one before and never following a link, and a folder made on the way is judged once made: no
 * judgement rests on a name looked up again afterwards. What passes, only root and the user can
 * change, so its path may then be used by name. Owners are compared by number, so a user
 * without a name knows its own files. On a file system without POSIX owners (Windows, whose
 * folders for a user's files are the user's own by their ACLs) nothing is judged.
 */
public final class OwnGround {
    /** Links followed on one path at most, as the kernel follows. */
    private static final int MOST_LINKS = 40;
    /** Tries at making a folder that someone else keeps making and removing, before giving up. */
    private static final int MOST_TRIES = 16;
    /** What is read of each step: numbers, not names, which would cost a look-up of the user database each. */
    private static final String ATTRIBUTES = "unix:mode,uid,gid,fileKey,isDirectory,isSymbolicLink,isRegularFile"
        + (OwnUser.id() < 0 ? ",owner" : "");
    private static final boolean POSIX = FileSystems.getDefault().supportedFileAttributeViews().contains("unix");

    private OwnGround() {
    }

    /**
     * A path the rule refuses: the message names the path asked about, the path at fault and
     * why. {@link #fix()} gives a command that mends it, where the user may run one.
     */
    public static final class Refused extends FileSystemException {
        private static final long serialVersionUID = 1L;
        /** A command that mends the path, or null when only another user or root could. */
        private final String fix;

        Refused(String file, String reason, String fix) {
            super(file, null, reason);
            this.fix = fix;
        }

        /**
         * A command that makes the path the user's own ground, where the fault is the user's
         * own folder or file.
         *
         * @return the command in words, or null when only another user or root could mend it
         */
        public String fix() {
            return fix;
        }
    }

    /**
     * The folder {@code folder}, judged by the rule; folders on the way that are missing are
     * made first ({@code rwx------}), each judged once made, when {@code make} is set.
     *
     * @param folder the folder
     * @param make whether to make what is missing
     * @return its path with every link resolved: the folder judged
     * @throws Refused if the rule refuses it
     * @throws IOException if it is missing (and not made), or not a folder
     */
    public static Path folder(Path folder, boolean make) throws IOException {
        try (Place place = walk(folder, make ? Kind.MADE_FOLDER : Kind.FOLDER)) {
            return place.path;
        }
    }

    /**
     * The file {@code file}, judged by the rule as a file to load: it too must be closed to
     * others.
     *
     * @param file the file
     * @return its path with every link resolved: the file judged
     * @throws Refused if the rule refuses it
     * @throws IOException if it is missing or not a regular file
     */
    public static Path file(Path file) throws IOException {
        try (Place place = walk(file, Kind.FILE)) {
            return place.path;
        }
    }

    /**
     * Where a write to {@code path} goes: the file its links lead to, in a folder judged by the
     * rule, opened. What is there already, if anything, is for the writer to judge.
     *
     * @param path the file to write
     * @return the place, to be closed
     * @throws Refused if the rule refuses its folder or a link on the way
     * @throws IOException if a folder on the way is missing or is not a folder
     */
    public static Place place(Path path) throws IOException {
        return walk(path, Kind.PLACE);
    }

    /**
     * What {@code file} is, its links followed, when it is neither a regular file nor a folder
     * and belongs to neither root nor the user: "a FIFO of mallory's", say. Opening such a file
     * can wait for ever (a FIFO no one writes to) or do what its owner set up, so nothing is read
     * from it; the user's own FIFOs and pipes, and root's devices, are read as named.
     *
     * @param file the file to be read
     * @return the words, or null when it may be opened (and where owners are not known)
     * @throws IOException if it cannot be looked at
     */
    public static String othersSpecialFile(Path file) throws IOException {
        if (!POSIX) {
            return null;
        }
        Map<String, Object> seen = Files.readAttributes(file, ATTRIBUTES);
        if ((Boolean) seen.get("isRegularFile") || (Boolean) seen.get("isDirectory") || trustedOwner(seen)) {
            return null;
        }
        int type = (Integer) seen.get("mode") & 0170000;
        String kind = type == 0010000 ? "a FIFO" : type == 0140000 ? "a socket" : "a device";
        return kind + " of " + ownerOf(seen) + "'s";
    }

    /** A file's place: its folder, opened where folders can be, and its name there. */
    public static final class Place implements Closeable {
        /** Where it is: every link on the way resolved. */
        public final Path path;
        /** Its folder as opened, relative to which the writer works; null where none could be opened. */
        public final SecureDirectoryStream<Path> folder;
        /** Its name in the folder. */
        public final Path name;

        Place(Path path, SecureDirectoryStream<Path> folder) {
            this.path = path;
            this.folder = folder;
            this.name = path.getFileName();
        }

        @Override
        public void close() throws IOException {
            if (folder != null) {
                folder.close();
            }
        }
    }

    private enum Kind { FOLDER, MADE_FOLDER, FILE, PLACE }

    /** A folder reached on the way, judged, and opened where it could be. */
    private static final class Step implements Closeable {
        final Path path;
        final SecureDirectoryStream<Path> opened;

        Step(Path path, SecureDirectoryStream<Path> opened) {
            this.path = path;
            this.opened = opened;
        }

        @Override
        public void close() throws IOException {
            if (opened != null) {
                opened.close();
            }
        }
    }

    private static Place walk(Path given, Kind kind) throws IOException {
        Path asked = given.toAbsolutePath();
        if (!POSIX) {
            if (kind == Kind.MADE_FOLDER) {
                Files.createDirectories(asked);
            }
            return new Place(kind == Kind.PLACE ? followAsTheyAre(asked) : asked, null);
        }
        Deque<String> names = new ArrayDeque<>();
        for (Path name : asked) {
            names.add(name.toString());
        }
        Deque<Step> steps = new ArrayDeque<>();
        try {
            Path root = asked.getRoot();
            refuse(asked, root, folderOpen(root, look(root)));
            steps.push(new Step(root, openRoot(root)));
            int links = 0;
            while (!names.isEmpty()) {
                String name = names.removeFirst();
                boolean last = names.isEmpty();
                Step at = steps.peek();
                if (name.equals(".") || name.equals("..")) {
                    if (name.equals("..") && steps.size() > 1) {
                        steps.pop().close();
                    }
                    if (last) {
                        return ended(asked, steps.pop(), kind);
                    }
                    continue;
                }
                Path next = at.path.resolve(name);
                Map<String, Object> seen = lookOrMake(asked, next, kind == Kind.MADE_FOLDER);
                if (seen == null) {  // a new file in a folder judged: the writer makes it
                    if (kind == Kind.PLACE && last) {
                        return new Place(next, steps.pop().opened);
                    }
                    throw new NoSuchFileException(asked.toString(), null,
                        last && kind == Kind.FILE ? "no such file" : "no such folder");
                }
                boolean link = (Boolean) seen.get("isSymbolicLink");
                if (link || !(last && kind == Kind.PLACE)) {
                    refuse(asked, next, entryOpen(next, seen));
                }
                if (link) {
                    if (++links > MOST_LINKS) {
                        throw new FileSystemException(asked.toString(), null, "too many levels of symbolic links");
                    }
                    Path target = Files.readSymbolicLink(next);
                    List<String> ahead = new ArrayList<>();
                    for (Path part : target) {
                        ahead.add(part.toString());
                    }
                    for (int i = ahead.size() - 1; i >= 0; i--) {
                        names.addFirst(ahead.get(i));
                    }
                    if (target.isAbsolute()) {
                        while (steps.size() > 1) {
                            steps.pop().close();
                        }
                    }
                    continue;
                }
                if ((Boolean) seen.get("isDirectory")) {
                    if (!last || kind != Kind.PLACE) {
                        refuse(asked, next, folderOpen(next, seen));
                    }
                    steps.push(new Step(next, openChild(at, next, seen)));
                    if (last) {
                        return ended(asked, steps.pop(), kind);
                    }
                    continue;
                }
                if (!last) {
                    throw new FileSystemException(asked.toString(), null, next + " is not a folder");
                }
                if (kind == Kind.PLACE) {
                    return new Place(next, steps.pop().opened);
                }
                if (kind != Kind.FILE || !(Boolean) seen.get("isRegularFile")) {
                    throw new FileSystemException(asked.toString(), null, kind == Kind.FILE ? "it is not a regular file"
                        : "it is not a folder");
                }
                refuse(asked, next, fileOpen(next, seen));
                return new Place(next, null);
            }
            return ended(asked, steps.pop(), kind);  // the root itself
        } finally {
            for (Step step : steps) {
                step.close();
            }
        }
    }

    /** The walk ended on a folder: what {@code kind} makes of it. */
    private static Place ended(Path asked, Step folder, Kind kind) throws IOException {
        folder.close();
        if (kind == Kind.FOLDER || kind == Kind.MADE_FOLDER) {
            return new Place(folder.path, null);
        }
        throw new FileSystemException(asked.toString(), null, "it is a folder");
    }

    /** Where links lead, followed as they are: for file systems without owners to judge. */
    private static Path followAsTheyAre(Path path) throws IOException {
        Path file = path;
        for (int links = 0; Files.isSymbolicLink(file); links++) {
            if (links == MOST_LINKS) {
                throw new FileSystemException(path.toString(), null, "too many levels of symbolic links");
            }
            file = file.resolveSibling(Files.readSymbolicLink(file));
        }
        return file;
    }

    /** A file's owner, mode and kind as they are now, its links not followed. */
    private static Map<String, Object> look(Path file) throws IOException {
        return Files.readAttributes(file, ATTRIBUTES, LinkOption.NOFOLLOW_LINKS);
    }

    /**
     * What {@code next} is, or null if there is nothing of that name; with {@code make}, a folder
     * is made there first. Another user who keeps making and removing something of that name
     * (in a sticky folder, say) is given up on after a few tries.
     */
    private static Map<String, Object> lookOrMake(Path asked, Path next, boolean make) throws IOException {
        for (int tries = 0; tries < MOST_TRIES; tries++) {
            try {
                return look(next);
            } catch (NoSuchFileException e) {
                if (!make) {
                    return null;
                }
            }
            try {
                Files.createDirectory(next, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
            } catch (FileAlreadyExistsException e) {
                // someone else's, or one made meanwhile: judged like any other
            }
        }
        throw new Refused(asked.toString(), subject(asked, next) + " keeps being made and removed by someone else", null);
    }

    private static SecureDirectoryStream<Path> openRoot(Path root) throws IOException {
        DirectoryStream<Path> stream = Files.newDirectoryStream(root);
        if (stream instanceof SecureDirectoryStream) {
            return (SecureDirectoryStream<Path>) stream;
        }
        stream.close();
        return null;
    }

    /**
     * The folder {@code next}, opened relative to the one it is in, without following a link,
     * and checked to be the folder judged. Null where it cannot be opened (a folder the user may
     * search but not read): the rest of the way is then judged by name, which is sound, since
     * only root and the user can change what lies before it.
     */
    private static SecureDirectoryStream<Path> openChild(Step at, Path next, Map<String, Object> seen)
        throws IOException {
        if (at.opened == null) {
            return null;
        }
        SecureDirectoryStream<Path> opened;
        try {
            opened = at.opened.newDirectoryStream(next.getFileName(), LinkOption.NOFOLLOW_LINKS);
        } catch (AccessDeniedException e) {
            return null;
        }
        Object key = opened.getFileAttributeView(BasicFileAttributeView.class).readAttributes().fileKey();
        if (key == null || !key.equals(seen.get("fileKey"))) {
            opened.close();
            throw new FileSystemException(next.toString(), null, "it changed while it was looked at");
        }
        return opened;
    }

    private static boolean isUsers(Map<String, Object> seen) {
        return OwnUser.id() >= 0 ? (Integer) seen.get("uid") == OwnUser.id() : OwnUser.is((UserPrincipal) seen.get("owner"));
    }

    private static boolean trustedOwner(Map<String, Object> seen) {
        return (Integer) seen.get("uid") == 0 || isUsers(seen);
    }

    /** The owner of what {@code seen} describes, for a refusal's words. */
    private static String ownerOf(Map<String, Object> seen) {
        return AccountNames.user((Integer) seen.get("uid"));
    }

    /** Who besides its owner may write to a file of the mode in {@code seen}; null for no one. */
    private static String othersWriting(Map<String, Object> seen) {
        int mode = (Integer) seen.get("mode");
        if ((mode & 0002) != 0) {
            return "every user";
        }
        return (mode & 0020) != 0 ? "the group " + AccountNames.group((Integer) seen.get("gid")) : null;
    }

    /** Why an entry on the way is not ground of the user's own, or null. */
    private static Refusal entryOpen(Path entry, Map<String, Object> seen) {
        if (trustedOwner(seen)) {
            return null;
        }
        String owner = ownerOf(seen);
        return new Refusal(entry, (Boolean) seen.get("isSymbolicLink") ? "is a link of " + owner + "'s"
            : "belongs to " + owner, null);
    }

    /** Why others may rename what a folder holds, or null when they may not. */
    private static Refusal folderOpen(Path folder, Map<String, Object> seen) {
        if (!trustedOwner(seen)) {
            return new Refusal(folder, "belongs to " + ownerOf(seen), null);
        }
        String others = othersWriting(seen);
        if (others == null || ((Integer) seen.get("mode") & 01000) != 0) {
            return null;
        }
        // A folder of the user's that its group may write (made under umask 002, say) is the
        // user's alone once the group's write is gone; one for everyone stays shared, with the
        // sticky bit.
        boolean everyone = ((Integer) seen.get("mode") & 0002) != 0;
        String fix = !isUsers(seen) ? null : everyone ? "give " + folder + " the sticky bit (chmod +t), as /tmp has"
            : "take the group's write away (chmod g-w " + folder + ")";
        return new Refusal(folder, "may be written by " + others + " and has no sticky bit", fix);
    }

    /** Why others may change a file to be loaded, or null when they may not. */
    private static Refusal fileOpen(Path file, Map<String, Object> seen) {
        String others = othersWriting(seen);
        return others == null ? null
            : new Refusal(file, "may be written by " + others, "take their write permission away (chmod go-w " + file + ")");
    }

    /** A fault the rule found: where, what, and the user's own mend if any. */
    private static final class Refusal {
        final Path where;
        final String what;
        final String fix;

        Refusal(Path where, String what, String fix) {
            this.where = where;
            this.what = what;
            this.fix = fix;
        }
    }

    private static void refuse(Path asked, Path at, Refusal refusal) throws Refused {
        if (refusal != null) {
            throw new Refused(asked.toString(), subject(asked, refusal.where) + " " + refusal.what, refusal.fix);
        }
    }

    /** A path as a sentence's subject: "it" when it is the one asked about. */
    private static String subject(Path asked, Path path) {
        return path.equals(asked) ? "it" : path.toString();
    }
}
