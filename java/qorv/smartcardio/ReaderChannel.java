package qorv.smartcardio;

import java.nio.ByteBuffer;
import java.nio.ReadOnlyBufferException;
import javax.smartcardio.Card;
import javax.smartcardio.CardChannel;
import javax.smartcardio.CardException;
import javax.smartcardio.CommandAPDU;
import javax.smartcardio.ResponseAPDU;
import qorv.pcsc.CardExchanges;
import qorv.internal.Chains;

/**
 * The basic channel. In the contactless terminal every APDU is a storage-card pseudo-APDU for
 * the memory card; in the contact terminal every APDU goes to the CPU card as it is. As the
 * JDK's provider does for every card, a 61xx answer is followed by GET RESPONSE and a 6Cxx
 * answer by the same command again with that Le, so the caller sees the final response.
 */
final class ReaderChannel extends CardChannel {
    /** A response buffer must hold the longest response, as the JDK's provider requires. */
    static final int LONGEST_RESPONSE = 258;

    private final ReaderCard card;

    ReaderChannel(ReaderCard card) {
        this.card = card;
    }

    @Override
    public Card getCard() {
        return card;
    }

    @Override
    public int getChannelNumber() {
        card.checkState();
        return 0;
    }

    static void checkManageChannel(byte[] apdu) {
        if (apdu.length < 4) {
            throw new IllegalArgumentException("Command APDU must be at least 4 bytes long");
        }
        if (apdu[0] >= 0 && apdu[1] == 0x70) {
            throw new IllegalArgumentException("Manage channel command not allowed, use openLogicalChannel()");
        }
    }

    @Override
    public ResponseAPDU transmit(CommandAPDU command) throws CardException {
        card.checkState();
        card.checkExclusive();
        byte[] apdu = command.getBytes();
        checkManageChannel(apdu);
        return new ResponseAPDU(exchange(apdu));
    }

    /** The command's raw bytes, as they are: no parsing, so any pseudo-APDU can be sent. */
    @Override
    public int transmit(ByteBuffer command, ByteBuffer response) throws CardException {
        card.checkState();
        card.checkExclusive();
        if (command == null || response == null) {
            throw new NullPointerException();
        }
        if (response.isReadOnly()) {
            throw new ReadOnlyBufferException();
        }
        if (command == response) {
            throw new IllegalArgumentException("command and response must not be the same object");
        }
        if (response.remaining() < LONGEST_RESPONSE) {
            throw new IllegalArgumentException("Insufficient space in response buffer");
        }
        byte[] apdu = new byte[command.remaining()];
        command.get(apdu);
        checkManageChannel(apdu);
        byte[] answer = exchange(apdu);
        response.put(answer);
        return answer.length;
    }

    /** One command to the card, and the final response after 61xx and 6Cxx. */
    byte[] exchange(byte[] apdu) throws CardException {
        if (card.cpu == null && card.memory == null) {
            throw new CardException("a direct connection has no card to send APDUs to");
        }
        if (card.getProtocol().equals("T=0")) {
            apdu = withoutCase4Le(apdu);
        }
        // Under the reader's lock: no presence check comes between the commands of one chain, and
        // no other connection's exclusive access begins before the chain is over.
        synchronized (card.terminal.reader()) {
            card.checkExclusive();
            if (card.isGone()) {
                throw card.removed(null);  // a presence check saw the card leave
            }
            return followChains(this::exchangeOnce, apdu);
        }
    }

    /** The final response after 61xx and 6Cxx; a card that never settles fails as with the JDK's provider. */
    static byte[] followChains(Chains.Exchange<CardException> exchange, byte[] apdu) throws CardException {
        byte[] response = Chains.run(exchange, apdu);
        if (response == null) {
            throw new CardException("Could not obtain response");
        }
        return response;
    }

    /** T=0 carries no Le in a case 4 command: the card answers 61xx instead. */
    static byte[] withoutCase4Le(byte[] apdu) {
        int n = apdu.length;
        if (n >= 7 && apdu[4] != 0 && n == 6 + (apdu[4] & 0xFF)) {
            return java.util.Arrays.copyOf(apdu, n - 1);
        }
        return apdu;
    }

    private byte[] exchangeOnce(byte[] apdu) throws CardException {
        ReaderTerminal terminal = card.terminal;
        byte[] response = card.memory != null ? CardExchanges.storage(terminal.unit.storage, terminal.reader(), apdu)
            : CardExchanges.cpu(card.cpu, terminal.reader(), apdu);
        if (response == null) {
            throw card.removed(null);
        }
        return response;
    }

    /** The basic channel cannot be closed. */
    @Override
    public void close() throws CardException {
        card.checkState();
        throw new IllegalStateException("Cannot close basic channel");
    }
}
