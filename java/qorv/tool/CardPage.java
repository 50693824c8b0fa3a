package qorv.tool;

import java.util.Collections;

/**
 * A card's memory map as one self-contained HTML page: a row for every block, coloured by its
 * kind, each sector's access conditions in words beside it. The page loads nothing and runs
 * nothing (its content security policy forbids both); keys are hidden unless asked for.
 */
final class CardPage {
    static final String HIDDEN_KEY_BYTE = "\u2022\u2022";

    private static final String STYLE = String.join("\n",
        "body { font-family: system-ui, sans-serif; margin: 1.5em; color: #1d2330; background: #fff; }",
        "h1 { font-size: 1.3em; margin: 0 0 .3em; }",
        "p.card { margin: 0 0 .8em; }",
        ".legend span { display: inline-block; padding: .15em .6em; margin-right: .4em; border: 1px solid #9aa3b5;",
        "  border-radius: 3px; font-size: .9em; }",
        "section.sector { display: grid; grid-template-columns: 48em 1fr; gap: 1.2em; align-items: start;",
        "  border-top: 1px solid #c9ceda; padding: .6em 0; }",
        "table.blocks { width: 100%; table-layout: fixed; border-collapse: collapse;",
        "  font-family: ui-monospace, monospace; font-size: .85em; }",
        "table.blocks th { width: 4ch; text-align: right; padding: .1em .5em; color: #5a6275; font-weight: normal; }",
        "table.blocks td.bytes { width: 48ch; }",
        "table.blocks td { padding: .1em .5em; white-space: pre; vertical-align: top; }",
        "table.blocks td.about { white-space: normal; }",
        ".manufacturer { background: #e2d4f5; }",
        ".data { background: #e4eefb; }",
        ".value { background: #d5f0d0; }",
        ".trailer { background: #fde0bd; }",
        ".unreadable { background: repeating-linear-gradient(45deg, #e3e3e3, #e3e3e3 6px, #cfcfcf 6px, #cfcfcf 12px);",
        "  color: #555; }",
        ".conditions h2 { font-size: 1em; margin: 0 0 .3em; }",
        ".conditions ul { margin: .2em 0; padding-left: 1.2em; font-size: .9em; }",
        ".conditions .warning { color: #a11; font-weight: bold; }",
        ".conditions .note { color: #445; font-style: italic; }");

    private CardPage() {
    }

    static String html(CardReport report, String source, boolean showKeys) {
        StringBuilder page = new StringBuilder();
        String title = (report.fourK() ? "4K" : "1K") + " card: " + source;
        page.append("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n")
            .append("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n")
            .append("<title>").append(escape(title)).append("</title>\n<style>\n").append(STYLE)
            .append("\n</style>\n</head>\n<body>\n<h1>").append(escape(title)).append("</h1>\n")
            .append("<p class=\"card\">").append(report.sectors.size()).append(" sectors, ")
            .append(report.image.blocks()).append(" blocks. Block 0: ").append(escape(report.manufacturer()))
            .append(showKeys ? "" : ". Keys are hidden (--show-keys shows them)").append(".</p>\n")
            .append("<p class=\"legend\">");
        for (CardReport.Kind kind : CardReport.Kind.values()) {
            page.append("<span class=\"").append(kind.word).append("\">").append(kind.word).append("</span>");
        }
        page.append("</p>\n");
        for (CardReport.Sector sector : report.sectors) {
            sector(page, sector, showKeys);
        }
        page.append("</body>\n</html>\n");
        return page.toString();
    }

    private static void sector(StringBuilder page, CardReport.Sector sector, boolean showKeys) {
        page.append("<section class=\"sector\" id=\"sector-").append(sector.number).append("\" data-sector=\"")
            .append(sector.number).append("\">\n<table class=\"blocks\">\n");
        for (CardReport.Block block : sector.blocks) {
            boolean hideKeys = block.number == sector.last() && !showKeys;
            page.append("<tr class=\"block ").append(block.kind.word).append("\" id=\"block-").append(block.number)
                .append("\" data-block=\"").append(block.number).append("\" data-kind=\"").append(block.kind.word)
                .append("\"><th>").append(block.number).append("</th><td class=\"bytes\">")
                .append(escape(bytes(block, hideKeys))).append("</td><td class=\"about\">")
                .append(escape(CardReport.about(block))).append("</td></tr>\n");
        }
        page.append("</table>\n<div class=\"conditions\">\n<h2>Sector ").append(sector.number).append(", blocks ")
            .append(sector.first()).append("&ndash;").append(sector.last()).append("</h2>\n<ul>\n");
        String opened = sector.opened();
        if (opened != null) {
            page.append("<li class=\"opened\">").append(escape(showKeys ? opened : hideKeys(opened))).append("</li>\n");
        }
        if (sector.conditions != null) {
            page.append("<li>access bytes ").append(sector.trailer().hex(6, 10)).append("</li>\n");
        }
        for (String line : CardReport.conditionLines(sector)) {
            page.append("<li").append(sector.accessBroken ? " class=\"warning\"" : "").append(">").append(escape(line))
                .append("</li>\n");
        }
        for (String note : sector.notes) {
            page.append("<li class=\"note\">").append(escape(note)).append("</li>\n");
        }
        page.append("</ul>\n</div>\n</section>\n");
    }

    /**
     * A block's bytes in hex; with {@code hideKeys}, a trailer's key bytes hidden, whatever else
     * of it is known (the keys that opened a sector are known even when its trailer was not read).
     */
    private static String bytes(CardReport.Block block, boolean hideKeys) {
        if (!hideKeys) {
            return block.hex(0, CardReport.BLOCK);
        }
        StringBuilder text = new StringBuilder();
        for (int i = 0; i < CardReport.BLOCK; i++) {
            boolean key = i < 6 || i >= 10;
            text.append(i > 0 ? " " : "").append(key && block.known[i] ? HIDDEN_KEY_BYTE : block.hex(i, i + 1));
        }
        return text.toString();
    }

    /** "key A A0A1A2A3A4A5" with its twelve digits hidden. */
    private static String hideKeys(String words) {
        return words.replaceAll("(key [AB]) [0-9A-F]{12}", "$1 " + String.join("", Collections.nCopies(6, HIDDEN_KEY_BYTE)));
    }

    static String escape(String text) {
        StringBuilder escaped = new StringBuilder();
        for (char c : text.toCharArray()) {
            switch (c) {
                case '<':
                    escaped.append("&lt;");
                    break;
                case '>':
                    escaped.append("&gt;");
                    break;
                case '&':
                    escaped.append("&amp;");
                    break;
                case '"':
                    escaped.append("&quot;");
                    break;
                default:
                    escaped.append(c);
            }
        }
        return escaped.toString();
    }
}
