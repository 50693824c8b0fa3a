package qorv.bench;

import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.Map;

/**
 * Times the seven calls through one implementation in this JVM, or several taking turns: a
 * warm-up, then 9 batches of 100,000 calls each, printing the median ns per call of each as
 * "RESULT,implementation,call,ns". Every result is folded into a checksum that is printed, so
 * nothing can be optimised away.
 */
public final class Harness {
    static final int WARM_UP_ROUNDS = Timing.SHORT ? 1 : 3;
    static final int CALLS_PER_BATCH = Timing.SHORT ? 1_000 : 100_000;

    interface Measured {
        long run(Calls calls, int count);
    }

    static Map<String, Measured> calls() {
        Map<String, Measured> measured = new LinkedHashMap<>();
        measured.put("qo_halt", (c, n) -> {
            long sum = 0;
            for (int i = 0; i < n; i++) {
                sum += c.halt(1);
            }
            return sum;
        });
        int[] cell = new int[1];
        measured.put("qo_card", (c, n) -> {
            long sum = 0;
            for (int i = 0; i < n; i++) {
                sum += c.card(1, 1, cell) + cell[0];
            }
            return sum;
        });
        char[] block = "0123456789ABCDEF".toCharArray();
        measured.put("qo_write", (c, n) -> {
            long sum = 0;
            for (int i = 0; i < n; i++) {
                sum += c.write(1, 4, block);
            }
            return sum;
        });
        char[] read = new char[16];
        measured.put("qo_read", (c, n) -> {
            long sum = 0;
            for (int i = 0; i < n; i++) {
                sum += c.read(1, 4, read) + read[15];
            }
            return sum;
        });
        char[] eeprom = new char[256];
        measured.put("qo_srd_eeprom 256", (c, n) -> {
            long sum = 0;
            for (int i = 0; i < n; i++) {
                sum += c.srdEeprom(1, 0, 256, eeprom) + eeprom[255];
            }
            return sum;
        });
        char[] clock = new char[7];
        measured.put("qo_gettime 7", (c, n) -> {
            long sum = 0;
            for (int i = 0; i < n; i++) {
                sum += c.gettime(1, clock) + clock[6];
            }
            return sum;
        });
        char[] command = {0x00, 0x84, 0x00, 0x00, 0x08};
        short[] length = new short[1];
        char[] reply = new char[2];
        measured.put("qo_cpuapdu 5/2", (c, n) -> {
            long sum = 0;
            for (int i = 0; i < n; i++) {
                sum += c.cpuapdu(1, (short) 5, command, length, reply) + reply[1] + length[0];
            }
            return sum;
        });
        return measured;
    }

    static Calls implementation(String name) throws Exception {
        switch (name) {
            case "ours":
                return new Bridges.Ours();
            case "floor":
                return new Bridges.FloorCalls();
            case "arrays":
                return new Bridges.FloorWithArraysCalls();
            case "contract":
                return new Bridges.ContractFloorCalls();
            case "jna":
                return new JnaCalls();
            case "ffm":
                return (Calls) Class.forName("qorv.bench.FfmCalls").getDeclaredConstructor().newInstance();
            default:
                throw new IllegalArgumentException("no implementation " + name);
        }
    }

    /**
     * Times each call through the named implementations; several joined by '+' take their batches
     * in turn in this one JVM, so that what differs from one JVM to the next weighs on them alike.
     */
    public static void main(String[] args) throws Exception {
        String[] names = args[0].split("\\+");
        Calls[] implementations = new Calls[names.length];
        for (int i = 0; i < names.length; i++) {
            implementations[i] = implementation(names[i]);
        }
        long[] checksum = new long[1];
        long[] perBatch = new long[names.length];
        Arrays.fill(perBatch, CALLS_PER_BATCH);
        for (Map.Entry<String, Measured> entry : calls().entrySet()) {
            Measured measured = entry.getValue();
            Timing.Batch[] batches = new Timing.Batch[names.length];
            for (int i = 0; i < names.length; i++) {
                Calls calls = implementations[i];
                batches[i] = count -> measured.run(calls, (int) count);
                for (int round = 0; round < WARM_UP_ROUNDS; round++) {
                    checksum[0] += measured.run(calls, CALLS_PER_BATCH);
                }
            }
            double[] nanosPerCall = Timing.medianNanos(perBatch, checksum, batches);
            for (int i = 0; i < names.length; i++) {
                System.out.printf("RESULT,%s,%s,%.2f%n", names[i], entry.getKey(), nanosPerCall[i]);
            }
        }
        System.out.println("checksum " + checksum[0]);
    }
}
