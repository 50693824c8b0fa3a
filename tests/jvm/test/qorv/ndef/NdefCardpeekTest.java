package qorv.ndef;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static qorv.testing.HexBytes.bytes;
import static qorv.testing.HexBytes.text;

import java.nio.file.Path;
import java.util.Arrays;
import java.util.HashMap;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import qorv.reader.AccessConditions;
import qorv.reader.Key;
import qorv.reader.KeyType;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.testing.Cardpeek;
import qorv.testing.MemoryCardImages;

/**
 * Debian's cardpeek, a card browser we did not write, reads a card our API formatted for NDEF and
 * wrote a message to, through the reader library over PC/SC, pcscd and the virtual reader, with
 * the public keys alone (A0A1A2A3A4A5 for sector 0, D3F7D3F7D3F7 for the NDEF sectors): what it
 * shows of sectors 0 and 1, every block and each group's access conditions, is what we wrote.
 *
 * <p>Runs inside the PC/SC test rig, on a card as delivered, with -Djavatq640.reader naming
 * lib/pcsc/libqorv32.so and -Dtest.cardpeek.reader naming the virtual reader's memory-card slot.
 */
class NdefCardpeekTest {
    static final int PORT = 8;
    static final Key KEY_B = Key.parse("0123456789AB");
    /** A URI and a text, as npm's ndef package encodes them: the reference message of a card laid out by others. */
    static final String MESSAGE = "91010C55046578616D706C652E6F7267 5101085402656E68656C6C6F";

    @TempDir
    Path temp;

    @Test
    void cardpeekShowsTheDirectoryAndTheMessageAsWeWroteThem() throws Exception {
        String block0;
        try (Reader reader = Reader.open(PORT)) {
            MemoryCard card = reader.findCard();
            NdefCard tag = new NdefCard(card);
            tag.format(KEY_B);
            tag.writeMessage(new NdefMessage(bytes(MESSAGE)));
            card.authenticate(KeyType.A, 0, NdefCard.DIRECTORY_KEY_A);
            block0 = text(card.readBlock(0));
        }
        // Key A never reads back: cardpeek shows the key it opened the sector with. Key B is not
        // readable under trailer condition 011, and reads as zeros.
        String[] sector0 = {block0, "140103E103E103E103E103E103E103E1", "03E103E103E103E103E103E103E103E1",
            "A0A1A2A3A4A5787788C1000000000000"};
        // Our TLV: two NULL TLVs, 03, the length (28), the message, FE.
        String[] sector1 = {"0000031C91010C55046578616D706C65", "2E6F72675101085402656E68656C6C6F",
            "FE000000000000000000000000000000", "D3F7D3F7D3F77F078840000000000000"};

        Map<Integer, Cardpeek.Sector> sectors =
            Cardpeek.read(temp.resolve("home"), "*:a:D3F7D3F7D3F7\n0:a:A0A1A2A3A4A5\n");
        for (int sector = 0; sector <= 1; sector++) {
            Cardpeek.Sector theirs = sectors.get(sector);
            String[] ours = sector == 0 ? sector0 : sector1;
            for (int index = 0; index < 4; index++) {
                assertEquals(ours[index], theirs.blocks.get(index), "sector " + sector + ", block " + index);
            }
            // The access bytes we wrote, decoded by the public table (test support's decoder), as cardpeek decodes them.
            int[] written = MemoryCardImages.conditions(bytes(ours[3].substring(12, 18)));
            assertEquals(sector == 0 ? Arrays.asList(4, 4, 4, 3) : Arrays.asList(0, 0, 0, 3),
                Arrays.asList(written[0], written[1], written[2], written[3]));
            Map<Integer, Integer> conditions = new HashMap<>();
            for (int group = 0; group < 4; group++) {
                conditions.put(group, written[group]);
            }
            assertEquals(conditions, theirs.conditions, "sector " + sector + "'s conditions");
            AccessConditions ourConditions = AccessConditions.fromBytes(bytes(ours[3].substring(12, 20)));
            for (int group = 0; group < 4; group++) {
                assertEquals(rights(ourConditions, group), theirs.rights.get(group), "sector " + sector + ", group "
                    + group + "'s rights");
            }
        }
    }

    /** A group's rights as cardpeek says them ("AB", "A-", "-B", "--"), from our decoding of the conditions. */
    static Map<String, String> rights(AccessConditions conditions, int group) {
        Map<String, AccessConditions.Allowed> allowed = new HashMap<>();
        if (group < AccessConditions.TRAILER_GROUP) {
            AccessConditions.DataRights data = conditions.dataRights(group);
            allowed.put("read", data.read());
            allowed.put("write", data.write());
            allowed.put("increment", data.increment());
            allowed.put("decrement/transfer/restore", data.decrementTransferRestore());
        } else {
            AccessConditions.TrailerRights trailer = conditions.trailerRights();
            allowed.put("read key A", trailer.readKeyA());
            allowed.put("write key A", trailer.writeKeyA());
            allowed.put("read access bits", trailer.readAccessBits());
            allowed.put("write access bits", trailer.writeAccessBits());
            allowed.put("read key B", trailer.readKeyB());
            allowed.put("write key B", trailer.writeKeyB());
        }
        Map<String, String> words = new HashMap<>();
        for (Map.Entry<String, AccessConditions.Allowed> operation : allowed.entrySet()) {
            for (String keys : new String[] {"AB", "A-", "-B", "--"}) {
                if (Cardpeek.allowed(keys) == operation.getValue()) {
                    words.put(operation.getKey(), keys);
                }
            }
        }
        return words;
    }
}
