package qorv.bench;

import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Font;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.PrintWriter;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import javax.imageio.ImageIO;

/**
 * Gathers the harness runs: the median over runs for each call and implementation, printed as a
 * table with each one's ratio to the floor and to our bridge, and written as CSV and as a chart.
 * Usage: Report RESULTS CSV PNG
 */
public final class Report {
    static final String[] IMPLEMENTATIONS = {"floor", "arrays", "ours", "jna", "ffm"};
    static final String[] TITLES = {"JNI floor", "floor + array copies", "javaTQ640", "JNA direct", "FFM API"};
    static final Color[] COLOURS = {new Color(0x9E9E9E), new Color(0x616161), new Color(0x1565C0),
        new Color(0xE65100), new Color(0x2E7D32)};
    static final int FLOOR = 0;
    static final int ARRAYS = 1;
    static final int OURS = 2;
    static final int JNA = 3;
    static final int FFM = 4;

    public static void main(String[] args) throws Exception {
        Map<String, Map<String, List<Double>>> runs = new LinkedHashMap<>();
        for (String line : Files.readAllLines(Paths.get(args[0]))) {
            if (!line.startsWith("RESULT,")) {
                continue;
            }
            String[] fields = line.split(",");
            runs.computeIfAbsent(fields[2], k -> new LinkedHashMap<>())
                .computeIfAbsent(fields[1], k -> new ArrayList<>())
                .add(Double.parseDouble(fields[3]));
        }
        Map<String, double[]> medians = new LinkedHashMap<>();
        for (Map.Entry<String, Map<String, List<Double>>> call : runs.entrySet()) {
            double[] row = new double[IMPLEMENTATIONS.length];
            for (int i = 0; i < IMPLEMENTATIONS.length; i++) {
                List<Double> values = call.getValue().get(IMPLEMENTATIONS[i]);
                row[i] = values == null ? Double.NaN : median(values);
            }
            medians.put(call.getKey(), row);
        }
        printTable(medians);
        writeCsv(medians, args[1]);
        drawChart(medians, args[2]);
    }

    static double median(List<Double> values) {
        List<Double> sorted = new ArrayList<>(values);
        Collections.sort(sorted);
        int n = sorted.size();
        return n % 2 == 1 ? sorted.get(n / 2) : (sorted.get(n / 2 - 1) + sorted.get(n / 2)) / 2;
    }

    static String ns(double value) {
        return Double.isNaN(value) ? "-" : String.format(Locale.ROOT, "%.1f", value);
    }

    static String ratio(double a, double b) {
        return Double.isNaN(a) || Double.isNaN(b) ? "-" : String.format(Locale.ROOT, "%.2f×", a / b);
    }

    static void printTable(Map<String, double[]> medians) {
        String format = "%-18s %9s %9s %9s %9s %9s %11s %12s %9s %9s%n";
        System.out.printf(format, "ns per call", "floor", "+arrays", "javaTQ640", "JNA", "FFM",
            "ours/floor", "copies share", "JNA/ours", "FFM/ours");
        for (Map.Entry<String, double[]> row : medians.entrySet()) {
            double[] v = row.getValue();
            System.out.printf(format, row.getKey(), ns(v[FLOOR]), ns(v[ARRAYS]), ns(v[OURS]),
                ns(v[JNA]), ns(v[FFM]), ratio(v[OURS], v[FLOOR]), share(v), ratio(v[JNA], v[OURS]),
                ratio(v[FFM], v[OURS]));
        }
    }

    /** How much of our cost above the floor is the JVM's copying of the arrays in and out. */
    static String share(double[] v) {
        double above = v[OURS] - v[FLOOR];
        double copies = v[ARRAYS] - v[FLOOR];
        if (Double.isNaN(above) || Double.isNaN(copies) || above < 1 || copies < 1) {
            return "-";  // a call without arrays, or within the noise of the floor
        }
        return String.format(Locale.ROOT, "%.0f%%", 100 * Math.min(1, copies / above));
    }

    static void writeCsv(Map<String, double[]> medians, String path) throws Exception {
        try (PrintWriter out = new PrintWriter(path, "UTF-8")) {
            out.println("call,floor_ns,floor_with_arrays_ns,javatq640_ns,jna_ns,ffm_ns,"
                + "javatq640_to_floor,array_copies_share,jna_to_javatq640,ffm_to_javatq640");
            for (Map.Entry<String, double[]> row : medians.entrySet()) {
                double[] v = row.getValue();
                out.println(String.join(",", row.getKey(), ns(v[FLOOR]), ns(v[ARRAYS]), ns(v[OURS]),
                    ns(v[JNA]), ns(v[FFM]), ratio(v[OURS], v[FLOOR]).replace("×", ""), share(v),
                    ratio(v[JNA], v[OURS]).replace("×", ""), ratio(v[FFM], v[OURS]).replace("×", "")));
            }
        }
    }

    /** Grouped bars on a logarithmic scale: one group per call, one bar per implementation. */
    static void drawChart(Map<String, double[]> medians, String path) throws Exception {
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
        g.drawString("Cost per call, ns (log scale; lower is better)", left, 30);

        double max = 1;
        for (double[] v : medians.values()) {
            for (double x : v) {
                if (!Double.isNaN(x)) {
                    max = Math.max(max, x);
                }
            }
        }
        double low = 1;
        double high = Math.pow(10, Math.ceil(Math.log10(max)));
        int plotHeight = height - top - bottom;
        g.setFont(new Font(Font.SANS_SERIF, Font.PLAIN, 11));
        for (double tick = low; tick <= high; tick *= 10) {
            int y = top + plotHeight - (int) (plotHeight * Math.log10(tick / low) / Math.log10(high / low));
            g.setColor(new Color(0xE0E0E0));
            g.drawLine(left, y, width - right, y);
            g.setColor(Color.DARK_GRAY);
            g.drawString(String.format(Locale.ROOT, "%,.0f", tick), 10, y + 4);
        }
        int groups = medians.size();
        int groupWidth = (width - left - right) / Math.max(groups, 1);
        int barWidth = (groupWidth - 20) / IMPLEMENTATIONS.length;
        int group = 0;
        for (Map.Entry<String, double[]> row : medians.entrySet()) {
            int x0 = left + group * groupWidth + 10;
            for (int i = 0; i < IMPLEMENTATIONS.length; i++) {
                double v = row.getValue()[i];
                if (Double.isNaN(v)) {
                    continue;
                }
                int barHeight = (int) (plotHeight * Math.log10(Math.max(v, low) / low) / Math.log10(high / low));
                int x = x0 + i * barWidth;
                g.setColor(COLOURS[i]);
                g.fillRect(x, top + plotHeight - barHeight, barWidth - 3, barHeight);
                g.setColor(Color.BLACK);
                g.drawString(ns(v), x, top + plotHeight - barHeight - 3);
            }
            g.setColor(Color.BLACK);
            g.drawString(row.getKey(), x0, top + plotHeight + 18);
            group++;
        }
        g.setStroke(new BasicStroke(1));
        g.drawLine(left, top + plotHeight, width - right, top + plotHeight);
        for (int i = 0; i < IMPLEMENTATIONS.length; i++) {
            int x = left + i * 200;
            g.setColor(COLOURS[i]);
            g.fillRect(x, height - 40, 14, 14);
            g.setColor(Color.BLACK);
            g.drawString(TITLES[i], x + 20, height - 28);
        }
        g.dispose();
        ImageIO.write(image, "png", new File(path));
    }
}
