package qorv.smartcardio;

import java.io.ByteArrayOutputStream;
import java.nio.ByteBuffer;
import javax.smartcardio.Card;
import javax.smartcardio.CardChannel;
import javax.smartcardio.CardException;
import javax.smartcardio.CommandAPDU;
import javax.smartcardio.ResponseAPDU;
import qorv.reader.ReaderException;

/**
 * The basic channel. Class FF goes to the memory card as PC/SC storage-card pseudo-APDUs;
 * everything else to the CPU card, with 61xx answered by GET RESPONSE and 6Cxx by sending the
 * command again with the Le the card asked for, as {@code javax.smartcardio} expects.
 */
final class ReaderChannel extends CardChannel {
    private static final int MANAGE_CHANNEL = 0x70;
    private static final int MAX_ROUNDS = 64;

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
        card.checkValid();
        return 0;
    }

    @Override
    public ResponseAPDU transmit(CommandAPDU command) throws CardException {
        card.checkValid();
        card.terminal.checkAccess();
        byte[] apdu = command.getBytes();
        boolean storage = (command.getCLA() & 0xFF) == 0xFF;
        if (!storage && command.getINS() == MANAGE_CHANNEL) {
            throw new IllegalArgumentException("MANAGE CHANNEL is not for transmit: this card has no logical channels");
        }
        if (storage) {
            return new ResponseAPDU(card.storage.process(apdu));
        }
        if (card.cpu == null) {
            throw new CardException("no CPU card in the field for class " + String.format("%02X", command.getCLA()));
        }
        return new ResponseAPDU(exchange(command));
    }

    private byte[] send(byte[] apdu) throws CardException {
        try {
            return card.cpu.transmit(apdu);
        } catch (ReaderException e) {
            throw new CardException(e.getMessage(), e);
        }
    }

    private byte[] exchange(CommandAPDU command) throws CardException {
        byte[] response = send(command.getBytes());
        ByteArrayOutputStream data = new ByteArrayOutputStream();
        for (int round = 0; round < MAX_ROUNDS && response.length >= 2; round++) {
            int sw1 = response[response.length - 2] & 0xFF;
            int sw2 = response[response.length - 1] & 0xFF;
            if (sw1 == 0x6C) {
                command = new CommandAPDU(command.getCLA(), command.getINS(), command.getP1(), command.getP2(),
                    command.getData(), sw2 == 0 ? 256 : sw2);
                response = send(command.getBytes());
            } else if (sw1 == 0x61) {
                data.write(response, 0, response.length - 2);
                response = send(new byte[] {(byte) (command.getCLA() & 0x03), (byte) 0xC0, 0, 0, (byte) sw2});
            } else {
                break;
            }
        }
        data.write(response, 0, response.length);
        return data.toByteArray();
    }

    @Override
    public int transmit(ByteBuffer command, ByteBuffer response) throws CardException {
        if (command == response) {
            throw new IllegalArgumentException("command and response must be different buffers");
        }
        if (response.isReadOnly()) {
            throw new java.nio.ReadOnlyBufferException();
        }
        byte[] bytes = new byte[command.remaining()];
        command.get(bytes);
        byte[] answer = transmit(new CommandAPDU(bytes)).getBytes();
        if (response.remaining() < answer.length) {
            throw new IllegalArgumentException("the response buffer holds " + response.remaining()
                + " bytes, the response has " + answer.length);
        }
        response.put(answer);
        return answer.length;
    }

    /** The basic channel cannot be closed. */
    @Override
    public void close() throws CardException {
        card.checkValid();
        throw new IllegalStateException("the basic channel cannot be closed");
    }
}
