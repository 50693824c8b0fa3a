package qorv.pcsc;

import java.io.IOException;
import java.net.Inet4Address;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.NetworkInterface;
import java.net.SocketException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Locale;
import qorv.internal.AccountNames;
import qorv.internal.OwnUser;

/**
 * Who runs the program at the other end of a TCP connection to this machine, as the kernel's
 * socket tables show it: on Linux {@code /proc/net/tcp} and {@code tcp6}, a line per socket with
 * its addresses, its state and its owner's number. Any local user may listen on vpcd's port
 * before pcscd does, and would then be served the card; the virtual reader serves only a
 * listener that root or the user runs. A peer on another machine, named by the user, is served
 * as named: no table here knows who runs it.
 */
final class PortOwners {
    private static final int ESTABLISHED = 0x01;
    private static final int LISTEN = 0x0A;
    private static final List<Path> TABLES = Arrays.asList(Paths.get("/proc/net/tcp"), Paths.get("/proc/net/tcp6"));
    private static final boolean LINUX = System.getProperty("os.name", "").toLowerCase(Locale.ROOT).startsWith("linux");

    private PortOwners() {
    }

    /** One socket of the tables: its addresses (16 bytes, IPv4 as IPv4-mapped), state and owner. */
    static final class Row {
        final byte[] local;
        final int localPort;
        final byte[] remote;
        final int remotePort;
        final int state;
        final long owner;

        Row(byte[] local, int localPort, byte[] remote, int remotePort, int state, long owner) {
            this.local = local;
            this.localPort = localPort;
            this.remote = remote;
            this.remotePort = remotePort;
            this.state = state;
            this.owner = owner;
        }
    }

    /**
     * The rows of a table's text: a header line, then a line per socket, {@code sl local_address
     * rem_address st ... uid ...}, addresses as the kernel prints them (each 32-bit word in hex,
     * in the machine's byte order), ports in hex.
     */
    static List<Row> parse(String table) {
        List<Row> rows = new ArrayList<>();
        String[] lines = table.split("\n");
        for (int i = 1; i < lines.length; i++) {
            String[] fields = lines[i].trim().split("\\s+");
            if (fields.length < 8) {
                continue;
            }
            try {
                String[] local = fields[1].split(":");
                String[] remote = fields[2].split(":");
                rows.add(new Row(address(local[0]), Integer.parseInt(local[1], 16), address(remote[0]),
                    Integer.parseInt(remote[1], 16), Integer.parseInt(fields[3], 16), Long.parseLong(fields[7])));
            } catch (RuntimeException e) {
                // not a socket's line
            }
        }
        return rows;
    }

    /** An address as the tables print it: 8 hex digits for IPv4, 32 for IPv6. */
    private static byte[] address(String hex) {
        if (hex.length() != 8 && hex.length() != 32) {
            throw new IllegalArgumentException(hex);
        }
        ByteBuffer bytes = ByteBuffer.allocate(hex.length() / 2).order(ByteOrder.nativeOrder());
        for (int word = 0; word < hex.length(); word += 8) {
            bytes.putInt((int) Long.parseLong(hex.substring(word, word + 8), 16));
        }
        return mapped(bytes.array());
    }

    /** An address as 16 bytes: an IPv4 one as IPv4-mapped, as a dual-stack socket shows it. */
    static byte[] mapped(byte[] address) {
        if (address.length == 16) {
            return address;
        }
        byte[] mapped = new byte[16];
        mapped[10] = (byte) 0xFF;
        mapped[11] = (byte) 0xFF;
        System.arraycopy(address, 0, mapped, 12, 4);
        return mapped;
    }

    /** Whether a listener on {@code bound} takes connections to {@code address}: the same, or any. */
    private static boolean takes(byte[] bound, byte[] address) {
        boolean any = Arrays.equals(bound, new byte[16]) || Arrays.equals(bound, mapped(new byte[4]));
        return any || Arrays.equals(bound, address);
    }

    /** The tables as they are now; null where the system keeps none (not Linux). */
    static List<Row> read() throws IOException {
        if (!LINUX) {
            return null;
        }
        List<Row> rows = new ArrayList<>();
        for (Path table : TABLES) {
            try {
                rows.addAll(parse(new String(Files.readAllBytes(table), StandardCharsets.US_ASCII)));
            } catch (NoSuchFileException e) {
                // a kernel without IPv6
            }
        }
        return rows;
    }

    /**
     * The owners of the sockets listening on {@code port} that a connection to {@code address}
     * may reach: all of them, where several could.
     */
    static List<Long> listening(List<Row> rows, InetAddress address, int port) {
        List<Long> owners = new ArrayList<>();
        byte[] wanted = mapped(address.getAddress());
        for (Row row : rows) {
            if (row.state == LISTEN && row.localPort == port && takes(row.local, wanted)) {
                owners.add(row.owner);
            }
        }
        return owners;
    }

    /**
     * The owner of the socket at the far end of the connection from {@code near} to
     * {@code far}: the one that took it, whether its program accepted it yet or not; -1 when no
     * row shows it open (a socket closed already shows no owner: root's number).
     */
    static long peer(List<Row> rows, InetSocketAddress near, InetSocketAddress far) {
        byte[] nearAddress = mapped(near.getAddress().getAddress());
        byte[] farAddress = mapped(far.getAddress().getAddress());
        for (Row row : rows) {
            if (row.state == ESTABLISHED && row.localPort == far.getPort() && row.remotePort == near.getPort()
                && Arrays.equals(row.local, farAddress) && Arrays.equals(row.remote, nearAddress)) {
                return row.owner;
            }
        }
        return -1;
    }

    /** Whether {@code address} is this machine's own, so that its tables show who listens there. */
    static boolean isLocal(InetAddress address) {
        try {
            return address.isLoopbackAddress() || address.isAnyLocalAddress()
                || NetworkInterface.getByInetAddress(address) != null;
        } catch (SocketException e) {
            return true;  // not known: judged as this machine's, so checked
        }
    }

    /** Whether the owner of a socket is root or the user. */
    private static boolean trusted(long owner) {
        return owner == 0 || owner == OwnUser.id();
    }

    /**
     * Why the vpcd at {@code far} is not to be served, or null when it may be: before connecting
     * ({@code near} null) from its listening sockets, once connected from the socket that took
     * the connection.
     */
    static String refusal(InetSocketAddress far, InetSocketAddress near) {
        if (far.getAddress() == null || !isLocal(far.getAddress())) {
            return null;  // another machine, named by the user
        }
        List<Row> rows;
        try {
            rows = read();
        } catch (IOException e) {
            return "who listens on " + where(far) + " cannot be told (" + e.getMessage() + "), so nothing is sent there";
        }
        if (rows == null) {
            return null;  // no tables on this system: served as before, as the command says at its start
        }
        List<Long> owners = near == null ? listening(rows, far.getAddress(), far.getPort())
            : Collections.singletonList(peer(rows, near, far));
        for (long owner : owners) {
            if (owner < 0) {
                return "who answered on " + where(far) + " cannot be told from the kernel's socket tables, so nothing is"
                    + " sent there";
            }
            if (!trusted(owner)) {
                String who = AccountNames.user(owner);
                who += who.startsWith("uid ") ? "" : " (uid " + owner + ")";
                return where(far) + " is listened on by " + who + ", neither root nor you, so nothing is sent"
                    + " there: it may be another user's program waiting for the card; stop it and restart pcscd";
            }
        }
        return null;
    }

    /**
     * What the command trusts at {@code host}, in a few words for its first line.
     *
     * @param host where vpcd listens
     * @return the words
     */
    static String trust(String host) {
        InetAddress address;
        try {
            address = InetAddress.getByName(host);
        } catch (IOException e) {
            return "once " + host + " is found";
        }
        if (!isLocal(address)) {
            return "trusting whoever listens there, as named (another machine: who runs it cannot be checked from here)";
        }
        return LINUX ? "if root or you listen there" : "whoever listens there (this system does not say who)";
    }

    private static String where(InetSocketAddress address) {
        String host = address.getAddress().getHostAddress();
        return (address.getAddress() instanceof Inet4Address ? host : "[" + host + "]") + ":" + address.getPort();
    }
}
