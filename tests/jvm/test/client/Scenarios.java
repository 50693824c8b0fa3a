package client;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.atomic.AtomicReference;
import javax.smartcardio.Card;
import javax.smartcardio.CardChannel;
import javax.smartcardio.CardTerminal;
import javax.smartcardio.CardTerminals;
import javax.smartcardio.CommandAPDU;
import javax.smartcardio.TerminalFactory;
import static qorv.testing.HexBytes.bytes;
import static qorv.testing.HexBytes.text;

/**
 * What a javax.smartcardio caller observes, scenario by scenario, written down as lines so that
 * two providers can be compared: ours over the simulated reader, and the JDK's "PC/SC" provider
 * reaching the same simulated cards through pcscd and the virtual reader. Terminals are named by
 * what they hold (contactless, contact); exceptions by their class.
 */
final class Scenarios {
    /** Where a scenario runs: a provider's factory, its two terminals, the simulator's field. */
    interface Env {
        TerminalFactory newFactory() throws Exception;

        /** "contactless" or "contact" for one of this provider's terminals; null for another reader's. */
        String kind(CardTerminal terminal);

        void field(String state) throws Exception;
    }

    interface Step {
        Object run() throws Exception;
    }

    /** The lines a scenario observed. */
    static final class Log {
        final List<String> lines = new ArrayList<>();

        void add(String line) {
            lines.add(line);
        }

        /** What {@code step} gave, or the class of what it threw. */
        void step(String what, Step step) {
            Object result;
            try {
                result = step.run();
            } catch (Throwable e) {
                result = e.getClass().getSimpleName();
            }
            add(what + ": " + describe(result));
        }

        void apdu(CardChannel channel, String hex) {
            step("> " + hex, () -> channel.transmit(new CommandAPDU(bytes(hex))).getBytes());
        }

        static String describe(Object result) {
            if (result instanceof byte[]) {
                return text((byte[]) result);
            }
            return String.valueOf(result);
        }
    }

    interface Scenario {
        void run(Env env, Log log) throws Exception;
    }

    private final Env env;
    private final CardTerminal contactless;
    private final CardTerminal contact;

    Scenarios(Env env) throws Exception {
        this.env = env;
        CardTerminal found = null;
        CardTerminal other = null;
        for (CardTerminal terminal : env.newFactory().terminals().list()) {
            if ("contactless".equals(env.kind(terminal))) {
                found = terminal;
            } else if ("contact".equals(env.kind(terminal))) {
                other = terminal;
            }
        }
        contactless = found;
        contact = other;
    }

    Env env() {
        return env;
    }

    /** Every scenario by name, in order. */
    Map<String, Scenario> all() {
        Map<String, Scenario> all = new LinkedHashMap<>();
        all.put("terminals and their states", this::listing);
        all.put("connect and protocols", this::protocols);
        all.put("APDUs of cases 1 to 4, 61xx and 6Cxx", this::apduCases);
        all.put("transmit with byte buffers", this::byteBuffers);
        all.put("disconnect without and with reset", this::disconnects);
        all.put("exclusive access from three threads", this::exclusive);
        all.put("storage-card commands", this::storageCommands);
        all.put("a card taken out under a connection, the other staying", this::removalUnderAConnection);
        return all;
    }

    /** Each scenario starts from cards in the field and in no session. */
    void fresh() throws Exception {
        env.field("card");
        for (CardTerminal terminal : new CardTerminal[] {contactless, contact}) {
            if (terminal.waitForCardPresent(15_000)) {
                terminal.connect("*").disconnect(true);
            }
        }
    }

    private String kinds(List<CardTerminal> terminals) {
        List<String> kinds = new ArrayList<>();
        for (CardTerminal terminal : terminals) {
            String kind = env.kind(terminal);
            if (kind != null) {
                kinds.add(kind);
            }
        }
        return kinds.toString();
    }

    void listing(Env env, Log log) throws Exception {
        CardTerminals terminals = env.newFactory().terminals();
        log.step("all", () -> kinds(terminals.list()));
        log.step("present", () -> kinds(terminals.list(CardTerminals.State.CARD_PRESENT)));
        log.step("insertions before any wait", () -> kinds(terminals.list(CardTerminals.State.CARD_INSERTION)));
        log.step("removals before any wait", () -> kinds(terminals.list(CardTerminals.State.CARD_REMOVAL)));
        log.step("a wait with nothing happening", () -> terminals.waitForChange(300));
        log.step("insertions after it", () -> kinds(terminals.list(CardTerminals.State.CARD_INSERTION)));
        log.step("a negative timeout", () -> terminals.waitForChange(-1));
        env.field("empty");
        log.step("cards taken out: absent from both", () -> contactless.waitForCardAbsent(15_000)
            && contact.waitForCardAbsent(15_000));
        log.step("present now", () -> kinds(terminals.list(CardTerminals.State.CARD_PRESENT)));
        env.field("card");
        log.step("put back: a change", () -> terminals.waitForChange(15_000));
        log.step("present in both", () -> contactless.waitForCardPresent(15_000) && contact.waitForCardPresent(15_000));
        log.step("a wait of Long.MAX_VALUE while present", () -> contactless.waitForCardPresent(Long.MAX_VALUE));
    }

    void protocols(Env env, Log log) throws Exception {
        Card card = contact.connect("*");
        log.add("contact, *: " + card.getProtocol() + " " + text(card.getATR().getBytes()));
        log.step("* again gives the same card", () -> contact.connect("*") == card);
        log.step("t=1 in lower case", () -> contact.connect("t=1") == card);
        log.step("T=0 while connected with T=1", () -> contact.connect("T=0"));
        log.step("T=2", () -> contact.connect("T=2"));
        card.disconnect(false);
        Card t0 = contact.connect("T=0");
        log.add("contact, T=0: " + t0.getProtocol());
        log.apdu(t0.getBasicChannel(), "00 A4 04 00 07 F0 51 53 49 4D 41 50 00");
        // T=0 carries no Le in a case 4 command: the template comes through 61xx, however the file is named.
        log.apdu(t0.getBasicChannel(), "00 A4 00 00 02 00 01 00");
        log.apdu(t0.getBasicChannel(), "00 A4 08 04 04 10 00 10 01 00");
        t0.disconnect(true);
        Card memory = contactless.connect("*");
        log.add("contactless, *: " + memory.getProtocol() + " " + text(memory.getATR().getBytes()));
        log.step("channel number", () -> memory.getBasicChannel().getChannelNumber());
        log.step("close the basic channel", () -> {
            memory.getBasicChannel().close();
            return "closed";
        });
        log.step("a logical channel", memory::openLogicalChannel);
        log.step("MANAGE CHANNEL by transmit", () -> memory.getBasicChannel().transmit(new CommandAPDU(bytes("00 70 00 00 01"))));
        memory.disconnect(true);
        log.step("the basic channel of a disconnected card", memory::getBasicChannel);
        log.step("disconnect again", () -> {
            memory.disconnect(true);
            return "nothing";
        });
    }

    void apduCases(Env env, Log log) throws Exception {
        Card card = contact.connect("*");
        CardChannel channel = card.getBasicChannel();
        log.apdu(channel, "00 A4 00 0C");                            // case 1
        log.apdu(channel, "00 A4 00 0C 02 3F 00");                   // case 3
        log.apdu(channel, "00 A4 00 00 02 00 01");
        log.apdu(channel, "00 B0 00 00 04");                         // case 2
        log.apdu(channel, "00 A4 04 00 07 F0 51 53 49 4D 41 50 00"); // case 4, 61xx
        log.apdu(channel, "00 A4 00 00 02 10 01");
        log.apdu(channel, "00 B0 00 7E 10");                         // 6Cxx
        log.apdu(channel, "00 B0 81 00 04");                         // a short EF identifier
        log.apdu(channel, "00 CA 00 00 00");
        log.apdu(channel, "80 B0 00 00 04");
        log.apdu(channel, "FF CA 00 00 00");                         // no pseudo-APDUs here
        card.disconnect(true);
    }

    void byteBuffers(Env env, Log log) throws Exception {
        Card card = contactless.connect("*");
        CardChannel channel = card.getBasicChannel();
        log.apdu(channel, "FF 82 00 00 06 FF FF FF FF FF FF");
        ByteBuffer response = ByteBuffer.allocate(258);
        log.step("FF 88 as raw bytes", () -> {
            int n = channel.transmit(ByteBuffer.wrap(bytes("FF 88 00 04 60 00")), response);
            return text(Arrays.copyOf(response.array(), n));
        });
        log.step("FF 88 as a CommandAPDU", () -> new CommandAPDU(bytes("FF 88 00 04 60 00")));
        log.step("a write with a response buffer of 4", () -> channel.transmit(
            ByteBuffer.wrap(bytes("FF D6 00 04 10 AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA")), ByteBuffer.allocate(4)));
        log.step("the same buffer twice", () -> channel.transmit(response, response));
        log.step("a read-only response buffer", () -> channel.transmit(ByteBuffer.wrap(bytes("FF CA 00 00 00")),
            ByteBuffer.allocate(300).asReadOnlyBuffer()));
        log.apdu(channel, "FF 88 00 04 60 00");
        log.apdu(channel, "FF B0 00 04 10");
        card.disconnect(true);
    }

    void disconnects(Env env, Log log) throws Exception {
        Card cpu = contact.connect("*");
        log.apdu(cpu.getBasicChannel(), "00 A4 00 00 02 00 01");
        cpu.disconnect(false);
        Card again = contact.connect("*");
        log.add("left as it was: " + text(again.getBasicChannel().transmit(new CommandAPDU(bytes("00 B0 00 00 04"))).getBytes()));
        again.disconnect(true);
        Card reset = contact.connect("*");
        log.add("after a reset: " + text(reset.getBasicChannel().transmit(new CommandAPDU(bytes("00 B0 00 00 04"))).getBytes()));
        reset.disconnect(true);

        Card memory = contactless.connect("*");
        log.apdu(memory.getBasicChannel(), "FF 82 00 01 06 FF FF FF FF FF FF");
        log.apdu(memory.getBasicChannel(), "FF 86 00 00 05 01 00 04 60 01");
        memory.disconnect(false);
        Card kept = contactless.connect("*");
        log.apdu(kept.getBasicChannel(), "FF B0 00 04 10");
        kept.disconnect(true);
        Card fresh = contactless.connect("*");
        log.apdu(fresh.getBasicChannel(), "FF B0 00 04 10");
        log.apdu(fresh.getBasicChannel(), "FF 86 00 00 05 01 00 04 60 01");
        fresh.disconnect(true);
    }

    static Object onAnotherThread(Step step) throws InterruptedException {
        AtomicReference<Object> result = new AtomicReference<>();
        Thread thread = new Thread(() -> {
            try {
                result.set(step.run());
            } catch (Throwable e) {
                result.set(e.getClass().getSimpleName());
            }
        });
        thread.start();
        thread.join();
        return result.get();
    }

    void exclusive(Env env, Log log) throws Exception {
        Card card = contact.connect("*");
        CardChannel channel = card.getBasicChannel();
        card.beginExclusive();
        log.step("begin again", () -> {
            card.beginExclusive();
            return "begun";
        });
        log.add("another thread transmits: " + onAnotherThread(() -> text(channel.transmit(new CommandAPDU(bytes("00 84 00 00 08"))).getBytes()).length()));
        log.add("a third disconnects: " + onAnotherThread(() -> {
            card.disconnect(false);
            return "disconnected";
        }));
        log.add("another ends it: " + onAnotherThread(() -> {
            card.endExclusive();
            return "ended";
        }));
        log.step("this thread transmits", () -> channel.transmit(new CommandAPDU(bytes("00 84 00 00 08"))).getSW());
        card.endExclusive();
        log.add("after the end, another transmits: " + onAnotherThread(() -> channel.transmit(new CommandAPDU(bytes("00 84 00 00 08"))).getSW()));
        log.step("end again", () -> {
            card.endExclusive();
            return "ended";
        });
        card.disconnect(true);
    }

    void removalUnderAConnection(Env env, Log log) throws Exception {
        Card card = contact.connect("*");
        CardChannel channel = card.getBasicChannel();
        Card stays = contactless.connect("*");
        log.apdu(channel, "00 A4 00 0C 02 00 01");
        log.apdu(stays.getBasicChannel(), "FF CA 00 00 00");
        env.field("contactless");
        log.step("the contact card leaves: waitForCardAbsent", () -> contact.waitForCardAbsent(15_000));
        log.step("isCardPresent", contact::isCardPresent);
        log.apdu(channel, "00 B0 00 00 04");
        log.step("the contactless card stays", contactless::isCardPresent);
        log.apdu(stays.getBasicChannel(), "FF CA 00 00 00");
        env.field("card");
        log.step("put back: waitForCardPresent", () -> contact.waitForCardPresent(15_000));
        log.apdu(channel, "00 B0 00 00 04");
        log.step("connect gives a new card", () -> contact.connect("*") != card);
        contact.connect("*").disconnect(true);
        stays.disconnect(true);
    }

    void storageCommands(Env env, Log log) throws Exception {
        Card card = contactless.connect("*");
        CardChannel channel = card.getBasicChannel();
        for (String apdu : new String[] {
            "FF CA 00 00 00", "FF CA 00 00 04", "FF CA 00 00 02", "FF CA 00 00 05", "FF CA 01 00 00",
            "FF 82 00 00 06 FF FF FF FF FF FF", "FF 82 20 01 06 FF FF FF FF FF FF", "FF 82 10 00 06 FF FF FF FF FF FF",
            "FF 82 00 02 06 FF FF FF FF FF FF", "FF 82 00 00 05 FF FF FF FF FF",
            "FF 86 00 00 05 01 01 04 60 00", "FF 86 00 00 05 01 00 40 60 00", "FF 86 00 00 04 01 00 04 60",
            "FF 86 00 00 05 01 00 04 62 00", "FF 86 00 00 05 01 00 04 60 01",
            "FF 86 00 00 05 01 00 04 60 00",
            "FF D6 00 04 20 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F",
            "FF B0 00 04 20", "FF B0 00 04 04", "FF B0 00 06 20", "FF B0 01 04 10", "FF D6 00 04 02 01 02",
            "FF D7 00 05 05 00 00 00 00 64", "FF D7 00 05 05 01 00 00 00 19", "FF B1 00 05 04",
            "FF D7 00 05 05 02 00 00 00 05", "FF D7 00 05 02 03 06", "FF B1 00 06 04", "FF B1 00 06 02",
            "FF D7 00 05 05 07 00 00 00 01", "FF B1 00 04 04",
            "FF 86 00 00 05 01 00 04 60 00",
            // PC/SC Part 3's words, key numbers of every common reader, Amendment 1's increment and decrement
            "FF 82 00 21 06 FF FF FF FF FF FF", "FF 82 80 00 06 FF FF FF FF FF FF", "FF 82 40 00 06 FF FF FF FF FF FF",
            "FF 86 00 00 05 01 00 04 60 21", "FF 86 00 00 05 01 00 04 60 1D", "FF 82 00 1D 06 FF FF FF FF FF FF",
            "FF 86 00 00 05 01 00 04 60 1D", "FF 82 00 60 06 FF FF FF FF FF FF", "FF 86 00 00 05 01 00 04 60 60",
            "FF D7 00 05 05 00 00 00 00 64",
            "FF C2 00 03 0B A0 09 80 01 05 81 04 10 00 00 00 00", "FF C2 00 03 0B A1 09 80 01 05 81 04 01 00 00 00 00",
            "FF B1 00 05 04", "FF C2 00 03 0B A0 09 80 01 40 81 04 01 00 00 00 00", "FF C2 00 01 00",
            "FF C2 00 03 0B A0 09 80 01 08 81 04 01 00 00 00 00", "FF B0 00 04 10",
            "FF 00 00 00 00", "00 B0 00 04 10",
        }) {
            log.apdu(channel, apdu);
        }
        card.disconnect(true);
    }

}
