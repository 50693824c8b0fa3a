package qorv.testing;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.xml.parsers.DocumentBuilderFactory;
import org.w3c.dom.Element;
import org.w3c.dom.Node;
import org.w3c.dom.NodeList;
import qorv.reader.AccessConditions;

/**
 * Debian's cardpeek, a card browser we did not write, reading a memory card through pcscd (the
 * reader -Dtest.cardpeek.reader names, as cardpeek names readers) with its own script for these
 * cards and a key file of per-sector keys; the tree it builds is saved as XML and read back by
 * sector. cardpeek runs with standard input from /dev/null and its output capped, and its Lua
 * command ends with os.exit(0): at the end of its input its console otherwise prompts forever.
 */
public final class Cardpeek {
    /** The most cardpeek may print: its console prompts without end once its input is used up. */
    static final int MOST_OUTPUT = 4 << 20;

    private Cardpeek() {
    }

    /** One sector as cardpeek shows it. */
    public static final class Sector {
        /** Each block's bytes in hex, by its place in the sector (0 to 3); null for one it could not read. */
        public final Map<Integer, String> blocks = new HashMap<>();
        /** Each access group's condition (C1 C2 C3 as a number), by group 0 to 3; empty without permissions. */
        public final Map<Integer, Integer> conditions = new HashMap<>();
        /**
         * Each group's rights as cardpeek says them ("AB", "A-", "-B" or "--"), by group, then by
         * operation: "read", "write", "increment", "decrement/transfer/restore" for a data group;
         * "read key A", "write key A", "read access bits", "write access bits", "read key B",
         * "write key B" for the trailer.
         */
        public final Map<Integer, Map<String, String>> rights = new HashMap<>();
    }

    /**
     * Reads the card with cardpeek's script for these cards and the key file {@code keys} (lines
     * of "sector:a|b:key", "*" for every sector), in a home folder of its own under
     * {@code home}, which keeps cardpeek's consoles and the saved tree.
     *
     * @return the sectors cardpeek shows, by number
     */
    public static Map<Integer, Sector> read(Path home, String keys) throws Exception {
        Files.createDirectories(home);
        run(home, "os.exit(0)", true);
        Path script;
        try (DirectoryStream<Path> scripts = Files.newDirectoryStream(home.resolve(".cardpeek/scripts"), "m*reader.lua")) {
            script = scripts.iterator().next();  // its script for these cards
        }
        Path keyFile = home.resolve("keys.txt");
        Files.write(keyFile, keys.getBytes(StandardCharsets.US_ASCII));
        Path xml = home.resolve("card.xml");
        // The script asks which keys to use and for a key file: answered here, then the tree saved.
        run(home, "ui.question = function() return 2 end; ui.select_file = function() return '" + home + "/', '"
            + keyFile + "' end; dofile('" + script + "'); ui.save_view('" + xml + "'); os.exit(0)", false);

        // cardpeek 0.8.4 writes "type" where the declaration has "encoding": a parser refuses that line.
        String saved = new String(Files.readAllBytes(xml), StandardCharsets.UTF_8).replaceFirst("^<\\?xml[^>]*\\?>", "");
        Element root = DocumentBuilderFactory.newInstance().newDocumentBuilder()
            .parse(new ByteArrayInputStream(saved.getBytes(StandardCharsets.UTF_8))).getDocumentElement();
        NodeList all = root.getElementsByTagName("node");
        Map<Integer, Sector> sectors = new HashMap<>();
        for (int i = 0; i < all.getLength(); i++) {
            Map<String, String> attributes = attributes((Element) all.item(i));
            if ("record".equals(attributes.get("classname")) && "sector".equals(attributes.get("label"))) {
                sectors.put(Integer.parseInt(attributes.get("id")), sector((Element) all.item(i)));
            }
        }
        return sectors;
    }

    private static Sector sector(Element record) {
        Sector sector = new Sector();
        for (Element node : nodes(record)) {
            Map<String, String> attributes = attributes(node);
            if ("permissions".equals(attributes.get("label"))) {
                permissions(node, sector);
            } else if (attributes.containsKey("val")) {
                sector.blocks.put(Integer.parseInt(attributes.get("id")), attributes.get("val").replaceFirst("^8:", ""));
            } else if ("unaccessible".equals(attributes.get("alt"))) {
                sector.blocks.put(Integer.parseInt(attributes.get("id")), null);
            } else {
                throw new IllegalStateException("a block neither read nor said unaccessible: " + attributes);
            }
        }
        return sector;
    }

    private static void permissions(Element permissions, Sector sector) {
        for (Element item : nodes(permissions)) {
            Map<String, String> attributes = attributes(item);
            int group = Integer.parseInt(attributes.get("label").replace("block ", ""));
            sector.conditions.put(group, Integer.parseInt(attributes.get("val")));
            Map<String, String> rights = new HashMap<>();
            if (group < 3) {
                Matcher m = Pattern.compile("read:(..) write:(..) inc:(..) dec:(..)").matcher(attributes.get("alt"));
                if (!m.matches()) {
                    throw new IllegalStateException("a data group's rights not as cardpeek says them: " + attributes);
                }
                rights.put("read", m.group(1));
                rights.put("write", m.group(2));
                rights.put("increment", m.group(3));
                rights.put("decrement/transfer/restore", m.group(4));
            } else {
                for (Element part : nodes(item)) {
                    Map<String, String> partAttributes = attributes(part);
                    String name = partAttributes.get("label").toLowerCase(Locale.ROOT).replace("key a", "key A")
                        .replace("key b", "key B");  // "key A", "Access bits", "Key B"
                    Matcher m = Pattern.compile("read:(..) write:(..)").matcher(partAttributes.get("alt"));
                    if (!m.matches()) {
                        throw new IllegalStateException("a trailer's rights not as cardpeek says them: " + partAttributes);
                    }
                    rights.put("read " + name, m.group(1));
                    rights.put("write " + name, m.group(2));
                }
            }
            sector.rights.put(group, rights);
        }
    }

    /** cardpeek's rights, "AB", "A-", "-B" or "--", as the keys they allow. */
    public static AccessConditions.Allowed allowed(String keys) {
        switch (keys) {
            case "AB":
                return AccessConditions.Allowed.KEY_A_OR_B;
            case "A-":
                return AccessConditions.Allowed.KEY_A;
            case "-B":
                return AccessConditions.Allowed.KEY_B;
            case "--":
                return AccessConditions.Allowed.NEVER;
            default:
                throw new IllegalArgumentException(keys);
        }
    }

    /** Runs cardpeek, input from /dev/null and its output capped; its console's prompts, if any, end there. */
    static void run(Path home, String lua, boolean firstRun) throws Exception {
        List<String> command = Arrays.asList("cardpeek", "-c", "-r", System.getProperty("test.cardpeek.reader"), "-e", lua);
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        builder.environment().put("HOME", home.toString());
        builder.redirectInput(firstRun ? ProcessBuilder.Redirect.PIPE : ProcessBuilder.Redirect.from(new File("/dev/null")));
        Process process = builder.start();
        if (firstRun) {
            // Asked once, whether to make its folder of scripts, then to acknowledge it: yes, ok.
            process.getOutputStream().write("1\n1\n".getBytes(StandardCharsets.US_ASCII));
        }
        process.getOutputStream().close();
        ByteArrayOutputStream output = new ByteArrayOutputStream();
        try (InputStream in = process.getInputStream()) {
            byte[] chunk = new byte[8192];
            for (int n; output.size() < MOST_OUTPUT && (n = in.read(chunk)) > 0; ) {
                output.write(chunk, 0, n);
            }
        }
        boolean ended = process.waitFor(60, TimeUnit.SECONDS);
        if (!ended || output.size() >= MOST_OUTPUT) {
            process.destroyForcibly();
        }
        String console = new String(output.toByteArray(), StandardCharsets.UTF_8);
        if (!ended || output.size() >= MOST_OUTPUT) {
            throw new AssertionError("cardpeek did not end by itself:\n" + console.substring(0, Math.min(console.length(),
                4000)));
        }
        Files.write(home.resolve("console-" + (firstRun ? "setup" : "run") + ".log"), output.toByteArray());
    }

    /** The attributes of a cardpeek tree node: its attr children by name. */
    static Map<String, String> attributes(Element node) {
        Map<String, String> attributes = new HashMap<>();
        for (Node child = node.getFirstChild(); child != null; child = child.getNextSibling()) {
            if (child instanceof Element && ((Element) child).getTagName().equals("attr")) {
                attributes.put(((Element) child).getAttribute("name"), child.getTextContent());
            }
        }
        return attributes;
    }

    static List<Element> nodes(Element parent) {
        List<Element> nodes = new ArrayList<>();
        for (Node child = parent.getFirstChild(); child != null; child = child.getNextSibling()) {
            if (child instanceof Element && ((Element) child).getTagName().equals("node")) {
                nodes.add((Element) child);
            }
        }
        return nodes;
    }
}
