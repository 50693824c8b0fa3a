package qorv.pcsc;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * Reading the kernel's socket tables: who listens on a port, and who took a connection. The
 * fixture is what Linux printed for a listener of uid 65534 on [::]:45111 and a connection to it
 * from 127.0.0.1 not yet accepted (IPv4 as IPv4-mapped on a dual-stack socket).
 */
class PortOwnersTest {
    static final String TCP = String.join("\n",
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode",
        "   0: 0100007F:8C7B 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1 0 100 0 0 10 0",
        "   1: 0100007F:E14A 0100007F:B037 01 00000000:00000000 00:00000000 00000000     0        0 152933 2 0 20 0 0 10 -1",
        "   2: 0100007F:9000 0100007F:C000 06 00000000:00000000 03:00000000 00000000     0        0 0 3 0");
    static final String TCP6 = String.join("\n",
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when"
            + " retrnsmt   uid  timeout inode",
        "   0: 00000000000000000000000000000000:B037 00000000000000000000000000000000:0000 0A 00000000:00000001"
            + " 00:00000000 00000000 65534        0 154731 2 0 100 0 0 10 0",
        "   1: 0000000000000000FFFF00000100007F:B037 0000000000000000FFFF00000100007F:E14A 01 00000000:00000000"
            + " 00:00000000 00000000 65534        0 0 1 0 20 0 0 10 -1");

    static InetSocketAddress at(String host, int port) throws Exception {
        return new InetSocketAddress(InetAddress.getByName(host), port);
    }

    @Test
    void listenersAndThePeerOfAConnectionAreFoundWhateverTheFamily() throws Exception {
        List<PortOwners.Row> rows = PortOwners.parse(TCP);
        rows.addAll(PortOwners.parse(TCP6));
        assertEquals(5, rows.size());
        InetAddress loopback = InetAddress.getByName("127.0.0.1");
        assertEquals(List.of(65534L), PortOwners.listening(rows, loopback, 0xB037), "[::] takes IPv4 connections too");
        assertEquals(List.of(0L), PortOwners.listening(rows, loopback, 0x8C7B));
        assertEquals(List.of(), PortOwners.listening(rows, InetAddress.getByName("::1"), 0x8C7B),
            "127.0.0.1 takes no connection to ::1");
        assertEquals(65534L, PortOwners.peer(rows, at("127.0.0.1", 0xE14A), at("127.0.0.1", 0xB037)),
            "the socket that took the connection, not yet accepted");
        assertEquals(-1L, PortOwners.peer(rows, at("127.0.0.1", 0xC000), at("127.0.0.1", 0x9000)),
            "a socket closed already (TIME_WAIT shows uid 0) is no one's");
    }

    /** A listener of this process's own user is served; the check runs on this machine's tables. */
    @Test
    void aListenerOfTheUsersOwnIsServed() throws Exception {
        try (ServerSocket listener = new ServerSocket(0, 1, InetAddress.getLoopbackAddress());
             Socket connection = new Socket(InetAddress.getLoopbackAddress(), listener.getLocalPort())) {
            InetSocketAddress far = (InetSocketAddress) connection.getRemoteSocketAddress();
            assertNull(PortOwners.refusal(far, null));
            assertNull(PortOwners.refusal(far, (InetSocketAddress) connection.getLocalSocketAddress()));
            List<PortOwners.Row> rows = PortOwners.read();
            assertTrue(rows != null && PortOwners.listening(rows, far.getAddress(), far.getPort()).contains(
                qorv.internal.OwnUser.id()), "this user's listener is in the tables");
        }
    }
}
