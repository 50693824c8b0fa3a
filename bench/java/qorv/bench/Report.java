package qorv.bench;

import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Font;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import javax.imageio.ImageIO;
import qorv.internal.AtomicFile;

/**
 * Gathers one make bench run's lines into its tables, printed and written as CSV files and
 * charts (each written whole, or the old one left):
 * the cost per call against the floors, JNA and FFM; each layer's cost per operation; how soon
 * cards are noticed; start-up; the simulator's throughput; and the test kit's cost.
 * Usage: Report RESULTS OUTPUT_FOLDER
 */
public final class Report {
    static final String[] IMPLEMENTATIONS = {"floor", "arrays", "contract", "ours", "jna", "ffm"};
    static final String[] TITLES = {"JNI floor", "floor + array copies", "contract floor", "javaTQ640",
        "JNA direct", "FFM API"};
    static final Color[] COLOURS = {new Color(0xBDBDBD), new Color(0x757575), new Color(0x424242),
        new Color(0x1565C0), new Color(0xE65100), new Color(0x2E7D32)};
    static final int CONTRACT = 2;
    static final int OURS = 3;
    static final int JNA = 4;
    static final int FFM = 5;

    static final String[] LAYERS = {"JavaTQ640", "qorv.reader", "our provider", "JDK PC/SC via pcscd"};
    static final Color[] LAYER_COLOURS = {new Color(0x1565C0), new Color(0x42A5F5), new Color(0x6A1B9A),
        new Color(0xE65100)};

    public static void main(String[] args) throws Exception {
        List<String[]> lines = new ArrayList<>();
        for (String line : Files.readAllLines(Paths.get(args[0]), StandardCharsets.UTF_8)) {
            lines.add(line.split(","));
        }
        Path out = Paths.get(args[1]);
        calls(lines, out);
        layers(lines, out);
        noticing(lines, out);
        startup(lines, out);
        simulator(lines, out);
        testKit(lines, out);
    }

    static List<String[]> tagged(List<String[]> lines, String tag) {
        List<String[]> found = new ArrayList<>();
        for (String[] fields : lines) {
            if (fields[0].equals(tag)) {
                found.add(fields);
            }
        }
        return found;
    }

    static double median(List<Double> values) {
        if (values == null || values.isEmpty()) {
            return Double.NaN;
        }
        List<Double> sorted = new ArrayList<>(values);
        Collections.sort(sorted);
        int n = sorted.size();
        return n % 2 == 1 ? sorted.get(n / 2) : (sorted.get(n / 2 - 1) + sorted.get(n / 2)) / 2;
    }

    static String number(double value) {
        return Double.isNaN(value) ? "-" : String.format(Locale.ROOT, "%.1f", value);
    }

    static String times(double value) {
        return Double.isNaN(value) ? "-" : String.format(Locale.ROOT, "%.2f", value);
    }

    /** Writes a CSV file whole, or leaves the old one. */
    static void writeCsv(Path path, String header, List<String> rows) throws Exception {
        StringBuilder csv = new StringBuilder(header).append('\n');
        for (String row : rows) {
            csv.append(row).append('\n');
        }
        AtomicFile.write(path, csv.toString().getBytes(StandardCharsets.UTF_8));
        System.out.println("CSV: " + path);
    }

    /**
     * RESULT,run,implementation,call,ns. Each column is the median over the runs; each ratio is
     * the median of the ratios within a run, whose JVMs ran one after another.
     */
    static void calls(List<String[]> lines, Path out) throws Exception {
        Map<String, Map<String, Map<String, Double>>> byCall = new LinkedHashMap<>();  // call, run, implementation
        for (String[] f : tagged(lines, "RESULT")) {
            byCall.computeIfAbsent(f[3], k -> new LinkedHashMap<>()).computeIfAbsent(f[1], k -> new LinkedHashMap<>())
                .put(f[2], Double.parseDouble(f[4]));
        }
        if (byCall.isEmpty()) {
            return;
        }
        Map<String, double[]> medians = new LinkedHashMap<>();
        String format = "%-18s %8s %8s %9s %9s %8s %8s %14s %9s %9s%n";
        System.out.println();
        System.out.println("Cost per call, ns (median of the runs; ratios: median of each run's ratio):");
        System.out.printf(format, "call", "floor", "+arrays", "contract", "javaTQ640", "JNA", "FFM",
            "ours/contract", "JNA/ours", "FFM/ours");
        List<String> rows = new ArrayList<>();
        for (Map.Entry<String, Map<String, Map<String, Double>>> call : byCall.entrySet()) {
            double[] row = new double[IMPLEMENTATIONS.length];
            for (int i = 0; i < IMPLEMENTATIONS.length; i++) {
                List<Double> values = new ArrayList<>();
                for (Map<String, Double> run : call.getValue().values()) {
                    if (run.containsKey(IMPLEMENTATIONS[i])) {
                        values.add(run.get(IMPLEMENTATIONS[i]));
                    }
                }
                row[i] = median(values);
            }
            medians.put(call.getKey(), row);
            double oursToContract = runRatio(call.getValue(), "ours", "contract");
            double jnaToOurs = runRatio(call.getValue(), "jna", "ours");
            double ffmToOurs = runRatio(call.getValue(), "ffm", "ours");
            System.out.printf(format, call.getKey(), number(row[0]), number(row[1]), number(row[CONTRACT]),
                number(row[OURS]), number(row[JNA]), number(row[FFM]), times(oursToContract) + "×",
                times(jnaToOurs) + "×", times(ffmToOurs) + "×");
            rows.add(String.join(",", call.getKey(), number(row[0]), number(row[1]), number(row[CONTRACT]),
                number(row[OURS]), number(row[JNA]), number(row[FFM]), times(oursToContract), times(jnaToOurs),
                times(ffmToOurs)));
        }
        writeCsv(out.resolve("results.csv"), "call,floor_ns,floor_with_arrays_ns,contract_floor_ns,javatq640_ns,"
            + "jna_ns,ffm_ns,javatq640_to_contract_floor,jna_to_javatq640,ffm_to_javatq640", rows);
        drawChart("Cost per call, ns (log scale; lower is better)", medians, TITLES, COLOURS,
            out.resolve("results.png"));
    }

    static double runRatio(Map<String, Map<String, Double>> runs, String over, String under) {
        List<Double> ratios = new ArrayList<>();
        for (Map<String, Double> run : runs.values()) {
            if (run.containsKey(over) && run.containsKey(under)) {
                ratios.add(run.get(over) / run.get(under));
            }
        }
        return median(ratios);
    }

    /** LAYER,operation,layer,ns: one JVM for ours, one for the JDK's provider, in the same make bench. */
    static void layers(List<String[]> lines, Path out) throws Exception {
        Map<String, double[]> byOperation = new LinkedHashMap<>();
        for (String[] f : tagged(lines, "LAYER")) {
            double[] row = byOperation.computeIfAbsent(f[1], k -> {
                double[] empty = new double[LAYERS.length];
                java.util.Arrays.fill(empty, Double.NaN);
                return empty;
            });
            for (int i = 0; i < LAYERS.length; i++) {
                if (LAYERS[i].equals(f[2])) {
                    row[i] = Double.parseDouble(f[3]) / 1000;
                }
            }
        }
        if (byOperation.isEmpty()) {
            return;
        }
        String format = "%-14s %10s %12s %13s %12s %10s %14s %14s %13s%n";
        System.out.println();
        System.out.println("What a caller pays per operation over the simulator, µs; each layer against the one below"
            + " (goals: qorv.reader ≤ 1.5× the native method, our provider ≤ 3×):");
        System.out.printf(format, "operation", "JavaTQ640", "qorv.reader", "our provider", "JDK via pcscd",
            "API/raw", "provider/API", "provider/raw", "JDK/provider");
        List<String> rows = new ArrayList<>();
        for (Map.Entry<String, double[]> row : byOperation.entrySet()) {
            double[] v = row.getValue();
            String[] ratios = {times(v[1] / v[0]), times(v[2] / v[1]), times(v[2] / v[0]), times(v[3] / v[2])};
            System.out.printf(format, row.getKey(), times(v[0]), times(v[1]), times(v[2]), number(v[3]),
                ratios[0] + "×", ratios[1] + "×", ratios[2] + "×", ratios[3] + "×");
            rows.add(String.join(",", row.getKey(), times(v[0]), times(v[1]), times(v[2]), times(v[3]),
                ratios[0], ratios[1], ratios[2], ratios[3]));
        }
        writeCsv(out.resolve("layers.csv"), "operation,javatq640_us,qorv_reader_us,our_provider_us,jdk_pcsc_us,"
            + "reader_to_javatq640,provider_to_reader,provider_to_javatq640,jdk_to_provider", rows);
        drawChart("Cost per operation over the simulator, µs (log scale; lower is better)", byOperation, LAYERS,
            LAYER_COLOURS, out.resolve("layers.png"));
    }

    /** NOTICE,layer,wait,median ms,worst ms,polling period ms. */
    static void noticing(List<String[]> lines, Path out) throws Exception {
        List<String[]> found = tagged(lines, "NOTICE");
        if (found.isEmpty()) {
            return;
        }
        String format = "%-22s %-20s %10s %9s %8s %16s%n";
        System.out.println();
        System.out.println("From a card entering or leaving the field to the wait returning, 50 each (goal: within two"
            + " polling periods):");
        System.out.printf(format, "layer", "wait", "median ms", "worst ms", "period", "worst / period");
        List<String> rows = new ArrayList<>();
        for (String[] f : found) {
            double worstInPeriods = Double.parseDouble(f[4]) / Double.parseDouble(f[5]);
            System.out.printf(format, f[1], f[2], f[3], f[4], f[5] + " ms", times(worstInPeriods));
            rows.add(String.join(",", f[1], f[2], f[3], f[4], f[5], times(worstInPeriods)));
        }
        writeCsv(out.resolve("noticing.csv"), "layer,wait,median_ms,worst_ms,polling_period_ms,worst_in_periods", rows);
    }

    /** STARTUP,way,median ms. */
    static void startup(List<String[]> lines, Path out) throws Exception {
        List<String[]> found = tagged(lines, "STARTUP");
        if (found.isEmpty()) {
            return;
        }
        double base = Double.NaN;
        for (String[] f : found) {
            if (f[1].equals("java.library.path")) {
                base = Double.parseDouble(f[2]);
            }
        }
        String format = "%-34s %12s %22s%n";
        System.out.println();
        System.out.println("A JVM's start to its first completed call, median ms:");
        System.out.printf(format, "bridge loaded from", "ms", "over java.library.path");
        List<String> rows = new ArrayList<>();
        for (String[] f : found) {
            double over = Double.parseDouble(f[2]) - base;
            System.out.printf(format, f[1], f[2], number(over));
            rows.add(String.join(",", f[1], f[2], number(over)));
        }
        writeCsv(out.resolve("startup.csv"), "bridge_from,median_ms,over_library_path_ms", rows);
    }

    /** SIMULATOR,threads,reads per second. */
    static void simulator(List<String[]> lines, Path out) throws Exception {
        List<String[]> found = tagged(lines, "SIMULATOR");
        if (found.isEmpty()) {
            return;
        }
        double one = Double.parseDouble(found.get(0)[2]);
        System.out.println();
        System.out.println("The simulated reader: authenticated block reads per second, each thread on its own port:");
        List<String> rows = new ArrayList<>();
        for (String[] f : found) {
            double rate = Double.parseDouble(f[2]);
            System.out.printf(Locale.ROOT, "%2s thread(s) %,14.0f reads/s %6.2f× one thread%n", f[1], rate, rate / one);
            rows.add(String.join(",", f[1], f[2], times(rate / one)));
        }
        writeCsv(out.resolve("simulator.csv"), "threads,reads_per_second,to_one_thread", rows);
    }

    /** KIT,operation,ns: the test kit's goal is a reader with its card, opened and closed, in 1 ms at most. */
    static void testKit(List<String[]> lines, Path out) throws Exception {
        List<String[]> found = tagged(lines, "KIT");
        if (found.isEmpty()) {
            return;
        }
        System.out.println();
        System.out.println("The test kit, µs per operation (goal: a reader with its card, opened and closed, 1000 µs at most):");
        List<String> rows = new ArrayList<>();
        for (String[] f : found) {
            double micros = Double.parseDouble(f[2]) / 1000;
            System.out.printf(Locale.ROOT, "%-58s %10.1f µs%n", f[1], micros);
            rows.add(String.join(",", "\"" + f[1] + "\"", String.format(Locale.ROOT, "%.1f", micros)));
        }
        writeCsv(out.resolve("testkit.csv"), "operation,microseconds", rows);
    }

    /** Grouped bars on a logarithmic scale: one group per call, one bar per implementation. */
    static void drawChart(String title, Map<String, double[]> medians, String[] titles, Color[] colours, Path path)
        throws Exception {
        int width = 1100;
        int height = 560;
        int left = 80;
        int right = 30;
        int top = 60;
        int bottom = 90;
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = image.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
        g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
        g.setColor(Color.WHITE);
        g.fillRect(0, 0, width, height);
        g.setColor(Color.BLACK);
        g.setFont(new Font(Font.SANS_SERIF, Font.BOLD, 16));
        g.drawString(title, left, 30);

        double max = 1;
        double min = 1;
        for (double[] v : medians.values()) {
            for (double x : v) {
                if (!Double.isNaN(x)) {
                    max = Math.max(max, x);
                    min = Math.min(min, x);
                }
            }
        }
        double low = Math.pow(10, Math.floor(Math.log10(min)));
        double high = Math.pow(10, Math.ceil(Math.log10(max)));
        int plotHeight = height - top - bottom;
        g.setFont(new Font(Font.SANS_SERIF, Font.PLAIN, 11));
        for (double tick = low; tick <= high; tick *= 10) {
            int y = top + plotHeight - (int) (plotHeight * Math.log10(tick / low) / Math.log10(high / low));
            g.setColor(new Color(0xE0E0E0));
            g.drawLine(left, y, width - right, y);
            g.setColor(Color.DARK_GRAY);
            g.drawString(tick < 1 ? String.valueOf(tick) : String.format(Locale.ROOT, "%,.0f", tick), 10, y + 4);
        }
        int groups = medians.size();
        int groupWidth = (width - left - right) / Math.max(groups, 1);
        int barWidth = (groupWidth - 20) / titles.length;
        int group = 0;
        for (Map.Entry<String, double[]> row : medians.entrySet()) {
            int x0 = left + group * groupWidth + 10;
            for (int i = 0; i < titles.length; i++) {
                double v = row.getValue()[i];
                if (Double.isNaN(v)) {
                    continue;
                }
                int barHeight = (int) (plotHeight * Math.log10(Math.max(v, low) / low) / Math.log10(high / low));
                int x = x0 + i * barWidth;
                g.setColor(colours[i]);
                g.fillRect(x, top + plotHeight - barHeight, barWidth - 3, barHeight);
                g.setColor(Color.BLACK);
                g.drawString(v < 10 ? times(v) : number(v), x, top + plotHeight - barHeight - 3);
            }
            g.setColor(Color.BLACK);
            g.drawString(row.getKey(), x0, top + plotHeight + 18);
            group++;
        }
        g.setStroke(new BasicStroke(1));
        g.drawLine(left, top + plotHeight, width - right, top + plotHeight);
        for (int i = 0; i < titles.length; i++) {
            int x = left + i * 165;
            g.setColor(colours[i]);
            g.fillRect(x, height - 40, 14, 14);
            g.setColor(Color.BLACK);
            g.drawString(titles[i], x + 20, height - 28);
        }
        g.dispose();
        ByteArrayOutputStream png = new ByteArrayOutputStream();
        ImageIO.write(image, "png", png);
        AtomicFile.write(path, png.toByteArray());
    }
}
