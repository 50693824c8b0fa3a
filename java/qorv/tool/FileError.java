package qorv.tool;

import java.io.IOException;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.NoSuchFileException;

/** A file that cannot be read or written, said in one line about the user's own path. */
final class FileError extends Exception {
    private static final long serialVersionUID = 1L;
    final int status;

    FileError(String message, int status) {
        super(message);
        this.status = status;
    }

    static FileError reading(Object path, IOException e) {
        return new FileError("cannot read " + path + ": " + reason(e, "no such file"), Main.USAGE);
    }

    static FileError writing(Object path, IOException e, int status) {
        return new FileError("cannot write " + path + ": " + reason(e, "no such folder"), status);
    }

    /** What went wrong in plain words, without the file's name (it may be a temporary one). */
    static String reason(IOException e, String missing) {
        if (e instanceof NoSuchFileException) {
            return missing;
        }
        if (e instanceof AccessDeniedException) {
            return "permission denied";
        }
        String reason = e instanceof FileSystemException ? ((FileSystemException) e).getReason() : e.getMessage();
        if (reason == null || reason.isEmpty()) {
            return "input/output error";
        }
        return Character.toLowerCase(reason.charAt(0)) + reason.substring(1);
    }
}
