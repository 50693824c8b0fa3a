package client;

import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import javax.smartcardio.CardTerminal;
import javax.smartcardio.TerminalFactory;
import org.junit.jupiter.api.Test;
import qorv.smartcardio.JavaTQ640Provider;

/**
 * Our provider against the JDK's own: every scenario is run through both, and what a caller
 * observes must agree line by line. The JDK's "PC/SC" provider reaches the simulated cards
 * through the real pcscd and the virtual reader (reader port 1); ours the simulator in this
 * JVM (port 2). Runs inside the PC/SC test rig.
 */
class DifferentialTest {
    static Scenarios.Env env(String provider, String fieldProperty) {
        return new Scenarios.Env() {
            @Override
            public TerminalFactory newFactory() throws Exception {
                return provider.equals("JDK") ? TerminalFactory.getInstance("PC/SC", null)
                    : TerminalFactory.getInstance("javaTQ640", "2", new JavaTQ640Provider());
            }

            @Override
            public String kind(CardTerminal terminal) {
                String name = terminal.getName();
                if (provider.equals("JDK") && !name.startsWith("javaTQ640 virtual reader ")) {
                    return null;  // the rig's other reader, which holds the reference card
                }
                return name.endsWith(" 00 00") || name.endsWith(" contactless") ? "contactless"
                    : name.endsWith(" 00 01") || name.endsWith(" contact") ? "contact" : name;
            }

            @Override
            public void field(String state) throws Exception {
                Files.write(Paths.get(System.getProperty(fieldProperty)), (state + "\n").getBytes(StandardCharsets.US_ASCII));
            }
        };
    }

    /** Runs a scenario; one that ends early says so in its last line. */
    static void run(Scenarios scenarios, Scenarios.Scenario scenario, Scenarios.Log log) {
        try {
            scenarios.fresh();
            scenario.run(scenarios.env(), log);
        } catch (Exception e) {
            log.add("the scenario ended with " + e.getClass().getSimpleName());
        }
    }

    @Test
    void everyScenarioLooksTheSameThroughBothProviders() throws Exception {
        Scenarios ours = new Scenarios(env("ours", "test.field.ours"));
        Scenarios jdk = new Scenarios(env("JDK", "test.field.jdk"));
        List<String> differences = new ArrayList<>();
        Map<String, Scenarios.Scenario> oursAll = ours.all();
        Map<String, Scenarios.Scenario> jdkAll = jdk.all();
        for (String name : oursAll.keySet()) {
            Scenarios.Log oursLog = new Scenarios.Log();
            Scenarios.Log jdkLog = new Scenarios.Log();
            run(ours, oursAll.get(name), oursLog);
            run(jdk, jdkAll.get(name), jdkLog);
            int lines = Math.max(oursLog.lines.size(), jdkLog.lines.size());
            for (int i = 0; i < lines; i++) {
                String o = i < oursLog.lines.size() ? oursLog.lines.get(i) : "(nothing)";
                String j = i < jdkLog.lines.size() ? jdkLog.lines.get(i) : "(nothing)";
                System.out.println((o.equals(j) ? "   " : "!! ") + name + " | ours: " + o + (o.equals(j) ? "" : " | JDK: " + j));
                if (!o.equals(j)) {
                    differences.add(name + ": ours " + o + ", the JDK's " + j);
                }
            }
        }
        assertTrue(differences.isEmpty(), "the providers differ:\n" + String.join("\n", differences));
    }
}
