package qorv.bench;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.stream.Collectors;
import java.util.stream.Stream;

/**
 * A JVM's time from its start to its first completed call through the bridge, loading the bridge
 * from java.library.path, from the jar with its copy already extracted (every start but a
 * release's first), and from the jar into an empty extraction folder. The runs of the ways
 * alternate, and each way's median is printed as "STARTUP,way,median ms".
 * Usage: Startup RUNS JAVA JAR BENCH_CLASSES LIBRARY_DIR
 */
public final class Startup {
    private Startup() {
    }

    static double millisToFirstCall(List<String> command) throws Exception {
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        long start = System.nanoTime();
        Process process = builder.start();
        try (BufferedReader out = new BufferedReader(
                new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            String line;
            while ((line = out.readLine()) != null) {
                if (line.equals("ready")) {
                    double millis = (System.nanoTime() - start) / 1e6;
                    process.waitFor();
                    return millis;
                }
            }
        }
        throw new IllegalStateException("the JVM ended without its first call: " + command
            + " exit " + process.waitFor());
    }

    static void removeAll(Path folder) throws Exception {
        try (Stream<Path> paths = Files.walk(folder)) {
            List<Path> all = paths.collect(Collectors.toList());
            Collections.reverse(all);
            for (Path path : all) {
                Files.delete(path);
            }
        }
    }

    public static void main(String[] args) throws Exception {
        int runs = Integer.parseInt(args[0]);
        String java = args[1];
        String jar = args[2];
        String classes = args[3];
        String libraryDir = args[4];
        String reader = "-Djavatq640.reader=" + libraryDir + "/libqorv32.so";
        String[] ways = {"java.library.path", "jar (extracted before)", "jar (first extraction)"};
        List<List<String>> commands = new ArrayList<>();
        commands.add(Arrays.asList(java, "-Djava.library.path=" + libraryDir, reader,
            "-cp", jar + ":" + classes, "qorv.bench.FirstCall"));
        commands.add(Arrays.asList(java, reader, "-cp", jar + ":" + classes, "qorv.bench.FirstCall"));
        double[][] millis = new double[ways.length][runs];
        millisToFirstCall(commands.get(1));  // the copy the second way finds
        for (int run = 0; run < runs; run++) {
            Path empty = Files.createTempDirectory("javaTQ640-bench-");
            List<String> firstExtraction = new ArrayList<>(commands.get(1));
            firstExtraction.add(1, "-Djavatq640.tmpdir=" + empty);
            List<List<String>> thisRun = new ArrayList<>(commands);
            thisRun.add(firstExtraction);
            for (int way = 0; way < ways.length; way++) {
                millis[way][run] = millisToFirstCall(thisRun.get(way));
            }
            removeAll(empty);
        }
        for (int way = 0; way < ways.length; way++) {
            Arrays.sort(millis[way]);
            System.out.printf(Locale.ROOT, "STARTUP,%s,%.1f%n", ways[way], millis[way][runs / 2]);
        }
    }
}
