package qorv.ndef;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static qorv.testing.HexBytes.bytes;
import static qorv.testing.HexBytes.text;

import java.util.Arrays;
import org.junit.jupiter.api.Test;

/** The TLVs of the NDEF sectors: where the message is found, and how it is laid down. */
class NdefTlvTest {
    static byte[] area(String hex, int length) {
        return Arrays.copyOf(bytes(hex), length);
    }

    @Test
    void theMessageIsFoundPastPaddingAndOtherTlvs() throws Exception {
        Object[][] cases = {
            // area's first bytes, where the message starts, its length (0: no message)
            {"03 00 FE", 2, 0},                          // formatted, empty
            {"03 1C 91 01", 2, 28},                      // the card of another implementation
            {"00 00 03 05 D0 00 00", 4, 5},             // padding first, as we write it
            {"FD 02 AA BB 03 03 D0 00 00 FE", 6, 3},    // a proprietary TLV passed over
            {"03 FF 01 00", 4, 256},                     // the 3-byte length form
            {"FE 03 03 D0 00 00", 0, 0},                 // the end comes first
            {"", 96, 0},                                  // all padding to the end
        };
        for (Object[] c : cases) {
            byte[] area = area((String) c[0], 96 * 4);
            NdefTlv.Place place = NdefTlv.locate(area, area.length, c[0].equals("") ? 96 : area.length);
            assertEquals(c[1], place.start, (String) c[0]);
            assertEquals(c[2], place.length, (String) c[0]);
        }
    }

    @Test
    void moreIsReadOnlyWhileTheMessageGoesOn() throws Exception {
        byte[] area = area("03 FF 00 30", 96);
        assertNull(NdefTlv.locate(area, 16, 96), "48 bytes from byte 4 need four blocks read");
        assertNull(NdefTlv.locate(area, 48, 96));
        assertEquals(48, NdefTlv.locate(area, 64, 96).length);
        assertNull(NdefTlv.locate(area("00 00", 16), 1, 96), "the second padding byte is not read yet");
    }

    @Test
    void aTlvPastTheSectorsIsRefused() {
        String[][] cases = {
            {"03 5D", "the TLV 03 at byte 0 of the NDEF sectors holds 93 bytes, past their end (they hold 94)"},
            {"03 FF 00 5B", "holds 91 bytes, past their end (they hold 94)"},
            {"FD 5D", "the TLV FD at byte 0 of the NDEF sectors holds 93 bytes, past their end"},
        };
        for (String[] c : cases) {
            FormatException e = assertThrows(FormatException.class, () -> NdefTlv.locate(area(c[0], 94), 94, 94), c[0]);
            assertTrue(e.getMessage().contains(c[1]), e.getMessage());
        }
        byte[] cut = new byte[32];
        cut[31] = 0x03;
        FormatException e = assertThrows(FormatException.class, () -> NdefTlv.locate(cut, 32, 32));
        assertTrue(e.getMessage().contains("the TLV 03 at byte 31 of the NDEF sectors is cut off by their end"),
            e.getMessage());
    }

    @Test
    void aMessageIsLaidAtByteFourWithTheEndAfterItWhenThereIsRoom() throws Exception {
        byte[] small = bytes("D1 01 01 55 00");
        assertEquals("00000305D101015500FE000000000000", text(NdefTlv.encode(small, 48)));
        byte[] large = new byte[255];
        byte[] laid = NdefTlv.encode(large, 720);
        assertEquals("03FF00FF", text(Arrays.copyOf(laid, 4)));
        assertEquals(0xFE, laid[4 + 255] & 0xFF);
        assertEquals(272, laid.length, "whole blocks");
        byte[] filling = new byte[44];
        Arrays.fill(filling, (byte) 0x5A);
        byte[] full = NdefTlv.encode(filling, 48);
        assertEquals(48, full.length);
        assertEquals(0x5A, full[47], "a message that fills the area has no end TLV after it");
        assertThrows(IllegalArgumentException.class, () -> NdefTlv.encode(new byte[45], 48));
        for (int length : new int[] {0, 1, 12, 13, 254, 255, 256, 716}) {
            byte[] message = new byte[length];
            Arrays.fill(message, (byte) 0x5A);
            NdefTlv.Place place = NdefTlv.locate(Arrays.copyOf(NdefTlv.encode(message, 720), 720), 720, 720);
            assertEquals(4, place.start, "length " + length);
            assertEquals(length, place.length);
        }
    }
}
