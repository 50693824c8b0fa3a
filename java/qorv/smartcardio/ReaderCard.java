package qorv.smartcardio;

import java.nio.charset.StandardCharsets;
import javax.smartcardio.ATR;
import javax.smartcardio.Card;
import javax.smartcardio.CardChannel;
import javax.smartcardio.CardException;
import qorv.pcsc.StorageCardCommands;
import qorv.reader.CpuCard;
import qorv.reader.MemoryCard;
import qorv.reader.Reader;
import qorv.reader.ReaderException;

/** A connected card: the CPU card for ISO 7816 APDUs, the memory card for class FF. */
final class ReaderCard extends Card {
    final ReaderTerminal terminal;
    final CpuCard cpu;        // null when only a memory card answered
    final MemoryCard memory;  // null when only a CPU card answered
    final StorageCardCommands storage;
    private final ATR atr;
    private final String protocol;
    private final ReaderChannel basic;
    private volatile boolean valid = true;

    ReaderCard(ReaderTerminal terminal, byte[] atr, String protocol, CpuCard cpu, MemoryCard memory) {
        this.terminal = terminal;
        this.atr = new ATR(atr);
        this.protocol = protocol;
        this.cpu = cpu;
        this.memory = memory;
        this.storage = new StorageCardCommands(memory);
        this.basic = new ReaderChannel(this);
    }

    boolean isValid() {
        return valid;
    }

    void checkValid() {
        if (!valid) {
            throw new IllegalStateException("the card has been disconnected");
        }
    }

    @Override
    public ATR getATR() {
        return atr;
    }

    @Override
    public String getProtocol() {
        return protocol;
    }

    @Override
    public CardChannel getBasicChannel() {
        checkValid();
        return basic;
    }

    /** The card has no logical channels: always refused. */
    @Override
    public CardChannel openLogicalChannel() throws CardException {
        checkValid();
        terminal.checkAccess();
        throw new CardException("this card has no logical channels");
    }

    @Override
    public void beginExclusive() throws CardException {
        checkValid();
        terminal.beginExclusive();
    }

    @Override
    public void endExclusive() throws CardException {
        checkValid();
        terminal.endExclusive();
    }

    @Override
    public byte[] transmitControlCommand(int controlCode, byte[] command) throws CardException {
        checkValid();
        terminal.checkAccess();
        Reader reader = terminal.reader();
        try {
            switch (controlCode) {
                case ControlCodes.BEEP:
                    reader.beep(command.length > 0 ? command[0] & 0xFF : 10);
                    break;
                case ControlCodes.DISPLAY_TEXT:
                    reader.display(new String(command, StandardCharsets.ISO_8859_1));
                    break;
                case ControlCodes.BRIGHTNESS:
                    if (command.length < 1) {
                        throw new IllegalArgumentException("the brightness needs one byte");
                    }
                    reader.setBrightness(command[0] & 0xFF);
                    break;
                default:
                    throw new CardException(String.format("unknown control code %08X", controlCode));
            }
        } catch (ReaderException e) {
            throw new CardException(e.getMessage(), e);
        }
        return new byte[0];
    }

    /** Ends the connection; with {@code reset}, the CPU card is powered down and the memory card halted. */
    @Override
    public void disconnect(boolean reset) throws CardException {
        if (!valid) {
            return;
        }
        valid = false;
        try {
            if (reset && cpu != null) {
                cpu.powerDown();
            }
            if (reset && memory != null) {
                memory.halt();
            }
        } catch (ReaderException e) {
            throw new CardException("reset on disconnect: " + e.getMessage(), e);
        } finally {
            terminal.disconnected(this);
        }
    }

    @Override
    public String toString() {
        return "card in " + terminal.getName() + ", protocol " + protocol;
    }
}
