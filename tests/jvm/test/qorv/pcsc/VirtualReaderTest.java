package qorv.pcsc;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import qorv.reader.Hex;
import qorv.reader.Reader;
import qorv.testing.SimulatedField;

/**
 * The virtual reader's side of the vpcd protocol, against a stand-in for vpcd: what each slot
 * answers to each kind of message, and how it behaves when vpcd is away or the card leaves.
 * The real daemon and its clients are met in the PC/SC rig's tests. The reader is a simulated one
 * of the test kit's on port 13, whose cards the test takes out and puts back.
 */
class VirtualReaderTest {
    final ByteArrayOutputStream logBytes = new ByteArrayOutputStream();
    final PrintStream log = new PrintStream(logBytes, true);
    SimulatedField simulated;
    Reader reader;
    VirtualReader virtual;
    Thread serving;

    @BeforeEach
    void attach() {
        simulated = SimulatedField.on(13);
    }

    void field(String state) {
        simulated.set(state);
    }

    /** Two free ports in a row, the slots' ports, listened on as vpcd does. */
    static ServerSocket[] vpcd() throws IOException {
        for (int attempt = 0; attempt < 20; attempt++) {
            ServerSocket first = new ServerSocket(0, 1, InetAddress.getLoopbackAddress());
            try {
                return new ServerSocket[] {first,
                    new ServerSocket(first.getLocalPort() + 1, 1, InetAddress.getLoopbackAddress())};
            } catch (IOException taken) {
                first.close();
            }
        }
        throw new IOException("no two free ports in a row");
    }

    void serve(int firstPort) {
        reader = Reader.open(13);
        virtual = new VirtualReader(reader, "127.0.0.1", firstPort, log, false);
        serving = new Thread(() -> {
            try {
                virtual.serve();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        });
        serving.start();
    }

    @AfterEach
    void stop() throws Exception {
        field("card");
        if (virtual != null) {
            virtual.stop();
            serving.join(5000);
            reader.close();
        }
        simulated.close();
    }

    static void send(Socket socket, byte[] message) throws IOException {
        DataOutputStream out = new DataOutputStream(socket.getOutputStream());
        out.writeShort(message.length);
        out.write(message);
        out.flush();
    }

    static byte[] receive(Socket socket) throws IOException {
        DataInputStream in = new DataInputStream(socket.getInputStream());
        byte[] message = new byte[in.readUnsignedShort()];
        in.readFully(message);
        return message;
    }

    static byte[] exchange(Socket socket, String hex) throws IOException {
        send(socket, Hex.parse(hex));
        return receive(socket);
    }

    @Test
    void eachSlotAnswersItsControlsAndApdus() throws Exception {
        field("card");
        ServerSocket[] vpcd = vpcd();
        serve(vpcd[0].getLocalPort());
        try (Socket contactless = vpcd[0].accept(); Socket contact = vpcd[1].accept()) {
            contactless.setSoTimeout(10_000);
            contact.setSoTimeout(10_000);
            byte[] storageAtr = Hex.parse("3B8F8001804F0CA000000306030001000000006A");
            assertArrayEquals(storageAtr, exchange(contactless, "04"), "the ATR, before power-on too");
            send(contactless, new byte[] {1});  // power on: the card is found
            assertArrayEquals(Hex.parse("C25A197E9000"), exchange(contactless, "FFCA000000"));
            assertArrayEquals(Hex.parse("6700"), exchange(contactless, "FFCA"), "too short");
            assertArrayEquals(Hex.parse("6E00"), exchange(contactless, "0000000000"), "not a storage-card command");
            assertArrayEquals(Hex.parse("6A81"), exchange(contactless, "FF00000000"), "not one of its instructions");
            assertArrayEquals(Hex.parse("6982"), exchange(contactless, "FFB0000410"), "not authenticated");
            assertArrayEquals(Hex.parse("6388"), exchange(contactless, "FF82002106FFFFFFFFFFFF"), "no such key number");
            send(contactless, new byte[] {0});

            byte[] cpuAtr = exchange(contact, "04");
            assertEquals(0x3B, cpuAtr[0] & 0xFF);
            assertArrayEquals(Hex.parse("6985"), exchange(contact, "00A4000C023F00"), "not powered");
            send(contact, new byte[] {1});
            assertArrayEquals(Hex.parse("9000"), exchange(contact, "00A4000C023F00"));
            assertArrayEquals(Hex.parse("6700"), exchange(contact, "00A400"), "a malformed APDU gets its status word");
            assertArrayEquals(Hex.parse("6700"), exchange(contact, "00D60000" + repeat("00", 600)), "longer than a reader takes");
            send(contact, new byte[] {2});  // reset: the file selection is lost
            assertArrayEquals(Hex.parse("6986"), exchange(contact, "00B0000001"));
        }
    }

    @Test
    void aCardThatLeavesTheFieldClosesItsSlotAndComesBack() throws Exception {
        field("card");
        ServerSocket[] vpcd = vpcd();
        serve(vpcd[0].getLocalPort());
        try (Socket first = vpcd[0].accept()) {
            first.setSoTimeout(10_000);
            field("empty");
            assertEquals(-1, first.getInputStream().read(), "the slot's connection closes");
        }
        field("card");
        vpcd[0].setSoTimeout(10_000);
        try (Socket again = vpcd[0].accept()) {
            again.setSoTimeout(10_000);
            send(again, new byte[] {1});
            assertArrayEquals(Hex.parse("C25A197E9000"), exchange(again, "FFCA000000"));
        }
        vpcd[0].close();
        vpcd[1].close();
    }

    /**
     * A powered card is asked at every idle poll without its session being disturbed; when it
     * leaves, its slot closes and the other slot's card keeps its session.
     */
    @Test
    void aPoweredCardThatLeavesClosesItsSlotAloneAndAStayingOneKeepsItsSession() throws Exception {
        field("card");
        ServerSocket[] vpcd = vpcd();
        serve(vpcd[0].getLocalPort());
        try (Socket contactless = vpcd[0].accept(); Socket contact = vpcd[1].accept()) {
            contactless.setSoTimeout(10_000);
            contact.setSoTimeout(10_000);
            send(contactless, new byte[] {1});
            send(contact, new byte[] {1});
            assertArrayEquals(Hex.parse("9000"), exchange(contactless, "FF82000006FFFFFFFFFFFF"));
            assertArrayEquals(Hex.parse("9000"), exchange(contactless, "FF860000050100086000"));
            assertArrayEquals(Hex.parse("9000"), exchange(contact, "00A4080C0410001001"));
            Thread.sleep(350);  // a few idle polls of both powered cards
            assertArrayEquals(Hex.parse("9000"), exchange(contactless, "FF82000006010203040506"), "another key in the slot");
            Thread.sleep(350);
            assertEquals(16 + 2, exchange(contactless, "FFB0000810").length, "still authenticated");
            assertArrayEquals(Hex.parse("0809 9000"), exchange(contact, "00B0000802"), "EF 1001 still current");
            field("contact");
            assertEquals(-1, contactless.getInputStream().read(), "the memory card's slot closes");
            assertArrayEquals(Hex.parse("0A 9000"), exchange(contact, "00B0000A01"), "the CPU card's stays in session");
            field("contactless");
            assertEquals(-1, contact.getInputStream().read(), "then the CPU card's");
        }
        vpcd[0].close();
        vpcd[1].close();
    }

    @Test
    void vpcdAwayIsSaidOnceAndTriedAgain() throws Exception {
        field("card");
        ServerSocket[] vpcd = vpcd();
        int port = vpcd[0].getLocalPort();
        vpcd[0].close();
        vpcd[1].close();
        serve(port);
        Thread.sleep(1500);
        String said = logBytes.toString("UTF-8");
        assertEquals(1, said.split("contactless slot: vpcd is not listening", -1).length - 1, said);
        try (ServerSocket back = new ServerSocket(port, 1, InetAddress.getLoopbackAddress())) {
            back.setSoTimeout(10_000);
            try (Socket slot = back.accept()) {
                slot.setSoTimeout(10_000);
                assertEquals(0x3B, exchange(slot, "04")[0] & 0xFF);
            }
        }
    }

    static String repeat(String text, int times) {
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < times; i++) {
            out.append(text);
        }
        return out.toString();
    }
}
