package qorv.internal;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.NoSuchFileException;

/**
 * Why a file or folder could not be used, in plain words rather than an exception's class name:
 * one wording for the tool's messages and the loader's.
 */
public final class FileReasons {
    private FileReasons() {
    }

    /**
     * What went wrong, without the file's name (it may be a temporary one).
     *
     * @param e the failure
     * @param missing what to say when the file or a folder on its way is not there
     * @return the reason, starting in lower case
     */
    public static String reason(IOException e, String missing) {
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
        if (reason.equals("File name too long")) {  // the system's words for both limits
            String file = e instanceof FileSystemException ? ((FileSystemException) e).getFile() : null;
            return file != null && hasLongName(file) ? "a name in the path is longer than the system allows"
                : "the path is longer than the system allows";
        }
        return Character.toLowerCase(reason.charAt(0)) + reason.substring(1);
    }

    /** Whether a name in {@code path} is longer than file systems take (255 bytes a name, the usual limit). */
    private static boolean hasLongName(String path) {
        for (String name : path.split("/")) {
            if (name.getBytes(StandardCharsets.UTF_8).length > 255) {
                return true;
            }
        }
        return false;
    }

    /**
     * What went wrong and with which file, where the failure names one: "PATH: reason".
     *
     * @param e the failure
     * @param missing what to say when the file or a folder on its way is not there
     * @return the file's path and the reason, or the reason alone
     */
    public static String described(IOException e, String missing) {
        String file = e instanceof FileSystemException ? ((FileSystemException) e).getFile() : null;
        return (file != null ? file + ": " : "") + reason(e, missing);
    }
}
