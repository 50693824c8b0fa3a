package qorv.tool;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import qorv.reader.CpuCard;
import qorv.reader.Hex;
import qorv.reader.Reader;

/** {@code apdu HEX...}: the CPU card reset, then each APDU and its reply as it came. */
final class ApduCommand implements Command {
    @Override
    public int run(Tool tool, Options options, List<String> arguments) throws UsageError {
        CommandLine.expect(arguments, 1, Integer.MAX_VALUE, "apdu");
        List<byte[]> apdus = new ArrayList<>();
        for (String word : arguments) {
            byte[] apdu = CommandLine.hex(word, "APDU");
            if (apdu.length < 4 || apdu.length > 512) {
                throw new UsageError("an APDU has 4 to 512 bytes, not " + apdu.length + ": " + word
                    + (arguments.size() > 1 ? " (each argument is one APDU: join its hex, or quote it)" : ""));
            }
            apdus.add(apdu);
        }
        try (Reader reader = Reader.open(options.port, options.baud)) {
            CpuCard cpu = reader.resetCpuCard();
            tool.out.println("ATR " + Tool.spaced(cpu.atr()));
            for (byte[] apdu : apdus) {
                byte[] reply = cpu.transmitRaw(apdu);
                tool.out.println("> " + Tool.spaced(apdu));
                tool.out.println("< " + describeReply(reply));
            }
        }
        return 0;
    }

    /** The reply's data, then its status word apart. */
    static String describeReply(byte[] reply) {
        if (reply.length < 2) {
            return Tool.spaced(reply);
        }
        byte[] data = Arrays.copyOf(reply, reply.length - 2);
        String sw = Hex.format(Arrays.copyOfRange(reply, reply.length - 2, reply.length));
        return (data.length > 0 ? Tool.spaced(data) + "  " : "") + "SW " + sw;
    }
}
