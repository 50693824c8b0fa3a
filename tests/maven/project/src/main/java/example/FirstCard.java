package example;

import qorv.reader.MemoryCard;
import qorv.reader.Reader;

/** A first program on the library: the UID of the card in the reader's field. */
public final class FirstCard {
    private FirstCard() {
    }

    public static void main(String[] args) {
        try (Reader reader = Reader.open(1)) {
            MemoryCard card = reader.findCard();
            System.out.println("UID " + card.uidHex());
        }
    }
}
