package qorv.pcsc;

import qorv.reader.CpuCard;
import qorv.reader.Reader;
import qorv.reader.ReaderException;

/**
 * One command to a card as a PC/SC reader carries it out, noticing a card that has left: what
 * the javax.smartcardio provider and the virtual reader both do, written once. A card in
 * session is never probed; only a command that fails asks the field whether the card is there.
 */
public final class CardExchanges {
    private CardExchanges() {
    }

    private static byte[] statusWord(int sw) {
        return new byte[] {(byte) (sw >> 8), (byte) sw};
    }

    /**
     * A storage-card pseudo-APDU to the memory card.
     *
     * @param commands the storage-card commands, on the card in session
     * @param reader the reader, to ask the field after a refusal
     * @param apdu the pseudo-APDU
     * @return the response, or null when the card refused because it has left the field
     */
    public static byte[] storage(StorageCardCommands commands, Reader reader, byte[] apdu) {
        byte[] response = commands.process(apdu);
        // A refusal ends the card's session either way; only the field says whether it left.
        return StorageCardCommands.refused(response) && !reader.memoryCardPresent() ? null : response;
    }

    /**
     * An APDU to the CPU card, as it is, and its answer as it came (61xx and 6Cxx are the
     * caller's to follow).
     *
     * @param cpu the powered CPU card
     * @param reader the reader, to ask the field after a failed exchange
     * @param apdu the command APDU
     * @return the response; 6700 for a command without a header or longer than the reader takes;
     *     6F00 when the exchange failed and the card, still there, was reset; null when the card
     *     has left the field
     */
    public static byte[] cpu(CpuCard cpu, Reader reader, byte[] apdu) {
        if (apdu.length < 4 || apdu.length > 512) {
            return statusWord(0x6700);
        }
        try {
            return cpu.transmitRaw(apdu);
        } catch (ReaderException e) {
            try {
                reader.resetCpuCard();  // the field says whether it left; its session is over
            } catch (ReaderException gone) {
                return null;
            }
            return statusWord(0x6F00);
        }
    }
}
