package qorv.testing;

import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.SocketTimeoutException;
import qorv.reader.Hex;

/**
 * Another user listening first on the ports the virtual reader connects to, as vpcd does: asks
 * each connection for its card's ATR, then for the UID (FF CA 00 00 00), as vpcd would. Prints
 * "listening" once both ports are held, then for WAIT seconds prints what each connection
 * answered, and "connections N".
 * Usage: PortSquatter PORT WAIT
 */
public final class PortSquatter {
    private PortSquatter() {
    }

    public static void main(String[] args) throws Exception {
        int port = Integer.parseInt(args[0]);
        long until = System.currentTimeMillis() + 1000L * Integer.parseInt(args[1]);
        InetAddress loopback = InetAddress.getLoopbackAddress();
        int connections = 0;
        try (ServerSocket first = new ServerSocket(port, 4, loopback);
             ServerSocket second = new ServerSocket(port + 1, 4, loopback)) {
            System.out.println("listening");
            System.out.flush();
            first.setSoTimeout(200);
            second.setSoTimeout(200);
            while (System.currentTimeMillis() < until) {
                for (ServerSocket server : new ServerSocket[] {first, second}) {
                    Socket slot;
                    try {
                        slot = server.accept();
                    } catch (SocketTimeoutException e) {
                        continue;  // no one came
                    }
                    connections++;
                    try (Socket held = slot) {
                        held.setSoTimeout(2000);
                        String atr = ask(held, new byte[] {4});
                        send(held, new byte[] {1});  // power on: answered by nothing
                        System.out.println("answered ATR " + atr + ", UID " + ask(held, new byte[] {(byte) 0xFF, (byte) 0xCA, 0, 0, 0}));
                    } catch (IOException e) {
                        System.out.println("no answer: " + e);
                    }
                }
            }
        }
        System.out.println("connections " + connections);
    }

    static void send(Socket slot, byte[] message) throws IOException {
        DataOutputStream out = new DataOutputStream(slot.getOutputStream());
        out.writeShort(message.length);
        out.write(message);
        out.flush();
    }

    /** Sends one vpcd message and reads its answer, as hex. */
    static String ask(Socket slot, byte[] message) throws IOException {
        send(slot, message);
        DataInputStream in = new DataInputStream(slot.getInputStream());
        byte[] answer = new byte[in.readUnsignedShort()];
        in.readFully(answer);
        return Hex.format(answer);
    }
}
