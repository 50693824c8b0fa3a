package qorv.testing;

import java.io.IOException;
import java.nio.file.Path;
import java.nio.file.Paths;
import qorv.internal.AtomicFile;

/**
 * The user's side of a race: writes FILE whole with the library's writer, TIMES times, SIZE
 * bytes each; prints "wrote N" when all went, or "refused after N: REASON" at the first refusal.
 * Usage: SaveLoop FILE TIMES SIZE
 */
public final class SaveLoop {
    private SaveLoop() {
    }

    public static void main(String[] args) {
        Path file = Paths.get(args[0]);
        int times = Integer.parseInt(args[1]);
        byte[] content = new byte[Integer.parseInt(args[2])];
        for (int done = 0; done < times; done++) {
            try {
                AtomicFile.write(file, content);
            } catch (IOException e) {
                System.out.println("refused after " + done + ": " + e.getMessage());
                return;
            }
        }
        System.out.println("wrote " + times);
    }
}
