package qorv.internal;

import java.io.ByteArrayOutputStream;
import java.util.Arrays;

/**
 * What {@code CardChannel.transmit} does with 61xx and 6Cxx, as the JDK's provider does it: 61xx
 * is followed by GET RESPONSE (the same class, Le xx) and its data collected; 6Cxx by the command
 * just sent (the GET RESPONSE, after a 61xx) again with Le xx; at most 32 rounds. Written once,
 * for the javax.smartcardio provider and for {@code CpuCard.transmit}.
 */
public final class Chains {
    /** The most exchanges one command makes, its own included. */
    public static final int MOST_ROUNDS = 32;

    private Chains() {
    }

    /**
     * One exchange with the card.
     *
     * @param <E> the exception an exchange can fail with
     */
    public interface Exchange<E extends Exception> {
        /**
         * Sends one APDU.
         *
         * @param apdu the command
         * @return the card's response: data, then SW1 SW2
         * @throws E if the exchange fails
         */
        byte[] send(byte[] apdu) throws E;
    }

    /**
     * Sends {@code command} and the commands its answers call for.
     *
     * @param <E> the exception an exchange can fail with
     * @param exchange the card
     * @param command the command APDU
     * @return the final response, with the data of every 61xx round before it; null when the card
     *     still called for another round after {@value #MOST_ROUNDS}
     * @throws E if an exchange fails
     */
    public static <E extends Exception> byte[] run(Exchange<E> exchange, byte[] command) throws E {
        ByteArrayOutputStream collected = new ByteArrayOutputStream();
        byte[] current = command;
        for (int round = 1; round <= MOST_ROUNDS; round++) {
            byte[] response = exchange.send(current);
            int n = response.length;
            if (n == 2 && response[0] == 0x6C) {
                current = withLe(current, response[1]);
                continue;
            }
            if (n >= 2 && response[n - 2] == 0x61) {
                collected.write(response, 0, n - 2);
                current = new byte[] {current[0], (byte) 0xC0, 0x00, 0x00, response[n - 1]};
                continue;
            }
            collected.write(response, 0, n);
            return collected.toByteArray();
        }
        return null;
    }

    /**
     * A short APDU with its Le set to {@code le}: replaced where it has one, added where not.
     *
     * @param apdu a short command APDU
     * @param le the Le wanted
     * @return a new APDU
     */
    public static byte[] withLe(byte[] apdu, byte le) {
        int n = apdu.length;
        boolean hasLe = n == 5 || (n > 5 && n == 6 + (apdu[4] & 0xFF));
        byte[] changed = Arrays.copyOf(apdu, hasLe ? n : n + 1);
        changed[changed.length - 1] = le;
        return changed;
    }
}
