package qorv.reader;

import java.util.Locale;
import qorv.JavaTQ640;

/**
 * The memory card a {@link Reader} found and selected: 16-byte blocks guarded per sector by
 * keys, and value blocks. Calls go through the reader and are serialised with its other calls.
 *
 * <p>A card that refuses a command (a wrong key, a sector not authenticated, an access the
 * sector's access bits deny) leaves its session, as real cards do. {@link #authenticate} then
 * finds the same card again first, so that trying another key simply works.
 *
 * <p>{@link #stillInField()} asks whether the card is still there without ending its session.
 */
public final class MemoryCard {
    /** The key of a fresh card, FF FF FF FF FF FF; {@link Key#bytes()} gives its bytes. */
    public static final Key DEFAULT_KEY = Key.of(new byte[] {-1, -1, -1, -1, -1, -1});
    /** The bytes in a block. */
    public static final int BLOCK_BYTES = 16;

    private final Reader reader;
    private final int uid;
    private final int atqa;
    private final int sak;
    private boolean sessionLost;
    /** This card was found out of the field (or another in its place) since it was last found. */
    private boolean foundGone;
    // The session as the card holds it, so that a presence check can leave it as it was.
    private boolean halted;
    private KeyType authenticatedType;  // null: no sector authenticated
    private int authenticatedSector;
    private byte[] authenticatedKey;
    /** The key part of the authenticated sector's trailer as last written, which may be its new key. */
    private byte[] keyWritten;
    /** When an increment, decrement or restore began waiting for its transfer, in the card's register. */
    private final Moment valueWaiting = new Moment();
    /** When the card last answered a command of the program. */
    private final Moment answered = new Moment();

    MemoryCard(Reader reader, int uid, int atqa, int sak) {
        this.reader = reader;
        this.uid = uid;
        this.atqa = atqa;
        this.sak = sak;
    }

    /**
     * The UID as the reader reports it, byte 0 in the low bits.
     *
     * @return the UID as one number
     */
    public int uidValue() {
        return uid;
    }

    /**
     * The UID's four bytes, byte 0 first.
     *
     * @return the UID's 4 bytes
     */
    public byte[] uid() {
        return new byte[] {(byte) uid, (byte) (uid >> 8), (byte) (uid >> 16), (byte) (uid >>> 24)};
    }

    /**
     * The UID's four bytes in hex, byte 0 first.
     *
     * @return eight upper-case hex digits
     */
    public String uidHex() {
        return Hex.format(uid());
    }

    /**
     * The answer to request the card gave.
     *
     * @return the ATQA, 0 to 65535
     */
    public int atqa() {
        return atqa;
    }

    /**
     * The select acknowledge the card gave: 0x08 for a 1K card, 0x18 for a 4K card.
     *
     * @return the SAK, 0 to 255
     */
    public int sak() {
        return sak;
    }

    /**
     * How many blocks the card has: 256 for a 4K card (SAK 0x18), otherwise 64.
     *
     * @return 64 or 256
     */
    public int blocks() {
        return sak == 0x18 ? 256 : 64;
    }

    /**
     * How many sectors the card has: 40 for a 4K card, otherwise 16.
     *
     * @return 16 or 40
     */
    public int sectors() {
        return sectorOf(blocks() - 1) + 1;
    }

    /**
     * The first block of {@code sector}.
     *
     * @param sector the sector number
     * @return its first block
     */
    public static int firstBlock(int sector) {
        return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16;
    }

    /**
     * How many blocks {@code sector} has: 4, or 16 for sectors 32 to 39 of a 4K card.
     *
     * @param sector the sector number
     * @return 4 or 16
     */
    public static int blocksIn(int sector) {
        return sector < 32 ? 4 : 16;
    }

    /**
     * The sector's trailer: its last block.
     *
     * @param sector the sector number
     * @return its trailer's block
     */
    public static int trailerOf(int sector) {
        return firstBlock(sector) + blocksIn(sector) - 1;
    }

    private void checkBlock(int block) {
        Arguments.inRange(block, 0, blocks() - 1, "block");
    }

    /**
     * The sector holding {@code block}: four blocks to a sector up to block 127, then (on a 4K
     * card) sixteen.
     * @param block the block number
     * @return its sector
     */
    public static int sectorOf(int block) {
        return block < 128 ? block / 4 : 32 + (block - 128) / 16;
    }

    /**
     * Loads {@code key} into the reader and authenticates {@code sector} with it. After a
     * refusal the card is found again first, so that another key can simply be tried.
     *
     * @param type key A or key B
     * @param sector the sector number
     * @param key the key, such as {@link #DEFAULT_KEY}
     * @throws NullPointerException if {@code type} or {@code key} is null
     * @throws IllegalArgumentException if the card has no such sector
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card refuses (which ends its session) or has left
     */
    public void authenticate(KeyType type, int sector, Key key) {
        Arguments.notNull(key, "key");
        authenticate(type, sector, key.bytes());
    }

    /**
     * Loads {@code key} into the reader and authenticates {@code sector} with it. After a
     * refusal the card is found again first, so that another key can simply be tried.
     *
     * @param type key A or key B
     * @param sector the sector number
     * @param key the key's 6 bytes
     * @throws NullPointerException if {@code type} or {@code key} is null
     * @throws IllegalArgumentException if the key has not 6 bytes, or the card has no such sector
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card refuses (which ends its session) or has left
     */
    public void authenticate(KeyType type, int sector, byte[] key) {
        Arguments.notNull(type, "type");
        Arguments.length(key, Key.BYTES, Key.BYTES, "key");
        Arguments.inRange(sector, 0, sectors() - 1, "sector");
        synchronized (reader) {
            reader.ensureOpen();
            if (sessionLost) {
                reselect();
            }
            Reader.check("qo_load_key", JavaTQ640.qo_load_key(reader.handle(), type.mode, sector,
                Bytes.carriers(key, Key.BYTES)), "loading key " + type + " for sector " + sector);
            forgetSession();  // a new authentication replaces the last, and empties the value register
            call("qo_authentication", "authentication of sector %d with key " + type, sector,
                () -> JavaTQ640.qo_authentication(reader.handle(), type.mode, sector));
            authenticatedType = type;
            authenticatedSector = sector;
            authenticatedKey = key.clone();
        }
    }

    private void forgetSession() {
        authenticatedType = null;
        authenticatedKey = null;
        keyWritten = null;
        valueWaiting.forget();
    }

    private void reselect() {
        int[] found = reader.activateCard();
        if (found[0] != uid) {
            throw new ReaderException("qo_select", 1, "finding the card again", "another card is in the field");
        }
        sessionLost = false;
        halted = false;
        foundGone = false;
    }

    /**
     * Reads a block.
     *
     * @param block the block number
     * @return the block's 16 bytes
     * @throws IllegalArgumentException if the card has no such block
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card refuses (which ends its session) or has left
     */
    public byte[] readBlock(int block) {
        checkBlock(block);
        char[] data = new char[BLOCK_BYTES];
        call("qo_read", "reading block %d", block, () -> JavaTQ640.qo_read(reader.handle(), block, data));
        return Bytes.bytes(data, BLOCK_BYTES);
    }

    /**
     * Writes a block. A sector trailer is refused before anything is sent when its access bytes
     * disagree with their inverted copies (the card would lock the sector for good), or when no
     * key could write its access bytes again ({@link AccessConditions#freezesAccessBits()}):
     * {@link #writeTrailerAllowingFreeze} writes such a trailer on purpose.
     *
     * @param block the block number
     * @param bytes the bytes
     * @throws NullPointerException if {@code bytes} is null
     * @throws IllegalArgumentException if it has not 16 bytes, or the card has no such block, or
     *     it is a trailer that would lock or freeze its sector
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card refuses (which ends its session) or has left
     */
    public void writeBlock(int block, byte[] bytes) {
        checkBlock(block);
        Arguments.length(bytes, BLOCK_BYTES, BLOCK_BYTES, "bytes");
        int sector = sectorOf(block);
        if (block == trailerOf(sector)) {
            refuseFreezing(sector, trailerIn(sector, bytes));
        }
        write(block, bytes);
    }

    /**
     * Writes the trailer of {@code sector}: its keys and access conditions. A trailer after which
     * no key could write the access bytes again is refused before anything is sent
     * ({@link #writeTrailerAllowingFreeze} writes one on purpose). The sector must be
     * authenticated with a key its present conditions let write the trailer; the card then takes
     * the parts those conditions let that key write, and keeps the others.
     *
     * @param sector the sector number
     * @param keyA the new key A
     * @param conditions the new access conditions and general-purpose byte
     * @param keyB the new key B
     * @throws NullPointerException if a key or the conditions are null
     * @throws IllegalArgumentException if the card has no such sector, or the conditions would
     *     freeze its access bytes
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card refuses (which ends its session) or has left
     */
    public void writeTrailer(int sector, Key keyA, AccessConditions conditions, Key keyB) {
        writeTrailer(sector, new SectorTrailer(keyA, conditions, keyB));
    }

    /**
     * Writes the trailer of {@code sector}, as {@link #writeTrailer(int, Key, AccessConditions, Key)}
     * does.
     *
     * @param sector the sector number
     * @param trailer the new trailer
     * @throws NullPointerException if {@code trailer} is null
     * @throws IllegalArgumentException if the card has no such sector, or the trailer would
     *     freeze its access bytes
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card refuses (which ends its session) or has left
     */
    public void writeTrailer(int sector, SectorTrailer trailer) {
        Arguments.notNull(trailer, "trailer");
        Arguments.inRange(sector, 0, sectors() - 1, "sector");
        refuseFreezing(sector, trailer);
        write(trailerOf(sector), trailer.bytes());
    }

    /**
     * Writes the trailer of {@code sector} even when no key could write its access bytes again:
     * the sector's access conditions are then final, on purpose (a card issued read-only, say).
     * Otherwise as {@link #writeTrailer(int, SectorTrailer)}.
     *
     * @param sector the sector number
     * @param trailer the new trailer
     * @throws NullPointerException if {@code trailer} is null
     * @throws IllegalArgumentException if the card has no such sector
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card refuses (which ends its session) or has left
     */
    public void writeTrailerAllowingFreeze(int sector, SectorTrailer trailer) {
        Arguments.notNull(trailer, "trailer");
        Arguments.inRange(sector, 0, sectors() - 1, "sector");
        write(trailerOf(sector), trailer.bytes());
    }

    /** The trailer {@code bytes} hold; refused, in the sector's words, when a card would lock it. */
    private static SectorTrailer trailerIn(int sector, byte[] bytes) {
        try {
            return SectorTrailer.fromBytes(bytes);
        } catch (IllegalArgumentException e) {
            throw new IllegalArgumentException("block " + trailerOf(sector) + ", the trailer of sector " + sector
                + ": " + e.getMessage() + "; nothing was sent");
        }
    }

    private static void refuseFreezing(int sector, SectorTrailer trailer) {
        AccessConditions conditions = trailer.conditions();
        if (conditions.freezesAccessBits()) {
            throw new IllegalArgumentException("block " + trailerOf(sector) + ", the trailer of sector " + sector
                + ": its trailer condition " + AccessConditions.bits(conditions.condition(AccessConditions.TRAILER_GROUP))
                + " lets no key write the access bytes again, which would freeze the sector's conditions for good;"
                + " nothing was sent (writeTrailerAllowingFreeze writes it on purpose)");
        }
    }

    private void write(int block, byte[] bytes) {
        synchronized (reader) {
            call("qo_write", "writing block %d", block,
                () -> JavaTQ640.qo_write(reader.handle(), block, Bytes.carriers(bytes, BLOCK_BYTES)));
            if (authenticatedType != null && block == trailerOf(authenticatedSector)) {
                int at = authenticatedType == KeyType.A ? 0 : 10;
                keyWritten = java.util.Arrays.copyOfRange(bytes, at, at + 6);
            }
        }
    }

    /**
     * Makes {@code block} a value block holding {@code value}.
     *
     * @param block the block number
     * @param value the value
     * @throws IllegalArgumentException if the card has no such block
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card refuses (which ends its session) or has left
     */
    public void initValue(int block, int value) {
        checkBlock(block);
        call("qo_initval", "making block %d a value block", block,
            () -> JavaTQ640.qo_initval(reader.handle(), block, value));
    }

    /**
     * The value a value block holds.
     *
     * @param block the block number
     * @return the value
     * @throws IllegalArgumentException if the card has no such block
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card refuses (which ends its session) or has left (a block holding no value too)
     */
    public int readValue(int block) {
        checkBlock(block);
        int[] cell = new int[1];
        call("qo_readval", "reading the value of block %d", block,
            () -> JavaTQ640.qo_readval(reader.handle(), block, cell));
        return cell[0];
    }

    /**
     * Loads the card's transfer register with the block's value plus {@code amount}.
     *
     * @param block the block number
     * @param amount the amount, 0 or more
     * @throws IllegalArgumentException if the card has no such block, or the amount is negative
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card refuses (which ends its session) or has left
     */
    public void increment(int block, int amount) {
        checkBlock(block);
        Arguments.inRange(amount, 0, Integer.MAX_VALUE, "amount");
        callLoadingTheRegister("qo_increment", "incrementing block %d", block,
            () -> JavaTQ640.qo_increment(reader.handle(), block, amount));
    }

    /**
     * Loads the card's transfer register with the block's value minus {@code amount}.
     *
     * @param block the block number
     * @param amount the amount, 0 or more
     * @throws IllegalArgumentException if the card has no such block, or the amount is negative
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card refuses (which ends its session) or has left
     */
    public void decrement(int block, int amount) {
        checkBlock(block);
        Arguments.inRange(amount, 0, Integer.MAX_VALUE, "amount");
        callLoadingTheRegister("qo_decrement", "decrementing block %d", block,
            () -> JavaTQ640.qo_decrement(reader.handle(), block, amount));
    }

    /**
     * Loads the card's transfer register with the block's value.
     *
     * @param block the block number
     * @throws IllegalArgumentException if the card has no such block
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card refuses (which ends its session) or has left
     */
    public void restore(int block) {
        checkBlock(block);
        callLoadingTheRegister("qo_restore", "restoring block %d", block,
            () -> JavaTQ640.qo_restore(reader.handle(), block));
    }

    /**
     * Writes the card's transfer register to {@code block}.
     *
     * @param block the block number
     * @throws IllegalArgumentException if the card has no such block
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card refuses (which ends its session) or has left
     */
    public void transfer(int block) {
        checkBlock(block);
        synchronized (reader) {
            valueWaiting.forget();  // carried out or refused, the register is empty after a transfer
            call("qo_transfer", "the transfer to block %d", block,
                () -> JavaTQ640.qo_transfer(reader.handle(), block));
        }
    }

    /** A transfer's 7 for a block the card has: nothing waits in its register. */
    private static final String NOTHING_TO_TRANSFER = "there is nothing to transfer: increment, decrement or restore"
        + " first, then transfer (any other command in between, a presence check a second later included, empties"
        + " the card's register)";

    /**
     * Halts the card; {@link Reader#findCard()} wakes it again.
     *
     * @throws IllegalStateException if the reader is closed
     * @throws ReaderException if the card is not selected
     */
    public void halt() {
        synchronized (reader) {
            call("qo_halt", "halting the card", -1, () -> JavaTQ640.qo_halt(reader.handle()));
            forgetSession();
            halted = true;
            answered.forget();  // a card does not answer a halt
        }
    }

    interface Call {
        short status();
    }

    /**
     * Why a read failed, which the bridge does not pass on (its -1 stands for any refusal). A card
     * gone is what the caller must hear first, so the field is asked whether this card still
     * answers (the refusal ended its session already: asking changes nothing the card holds);
     * what this card object knows of its session tells the other causes apart.
     */
    private ReaderException readRefusal(int status, String action, int block) {
        int sector = sectorOf(block);
        if (!sameCardAnswersAndGoesBack()) {
            foundGone = true;
            return new ReaderException("qo_read", status, action, "the card has left the field (no card with its UID"
                + " answers): once it is back, authenticate sector " + sector + " first", ReaderStatus.NO_CARD);
        }
        String detail;
        ReaderStatus cause = ReaderStatus.NOT_AUTHENTICATED;
        if (foundGone) {
            detail = "the card has been out of the field since it was found, which ended its session: authenticate"
                + " sector " + sector + " first";
        } else if (authenticatedType == null) {
            detail = "sector " + sector + " was not authenticated in this session"
                + (sessionLost ? " (the last refusal ended it)" : "") + ": authenticate it first";
        } else if (authenticatedSector != sector) {
            detail = "sector " + sector + " was not authenticated in this session (sector " + authenticatedSector
                + " is): authenticate it first";
        } else {
            detail = "sector " + sector + " was authenticated with key " + authenticatedType + ", whose read its access"
                + " bits deny (the card still answers)";
            cause = ReaderStatus.ACCESS_DENIED;
        }
        return new ReaderException("qo_read", status, action, detail, cause);
    }

    /**
     * Makes a call about {@code number} (a block, or a sector); on a failure, the card's session
     * is over (as a refusal ends it on the card), and the exception says what failed: the format
     * {@code what} with the number, words made only then, off the path of calls that succeed.
     */
    private void call(String operation, String what, int number, Call call) {
        synchronized (reader) {
            reader.ensureOpen();
            int status = call.status();
            if (status != 0) {
                String action = String.format(Locale.ROOT, what, number);
                ReaderException failure = status == -1 && operation.equals("qo_read")
                    ? readRefusal(status, action, number)
                    : new ReaderException(operation, status, action,
                        status == ReaderStatus.OUT_OF_RANGE.code() && operation.equals("qo_transfer")
                            ? NOTHING_TO_TRANSFER : null);
                sessionLost = true;
                forgetSession();
                throw failure;
            }
            answered.now();
        }
    }

    private void callLoadingTheRegister(String operation, String what, int number, Call call) {
        synchronized (reader) {
            call(operation, what, number, call);
            valueWaiting.now();
        }
    }

    /**
     * Whether this card is still in the field, asked so that its session is as it was for the
     * next command: still selected, authenticated in the same sector with the same key, or
     * halted, or idle after a refusal, as it was. The reader library has no presence call, so the
     * card is asked something it answers without changing state, or its state is set up again
     * at once: a card authenticated is authenticated again in its sector with its key type, with
     * the key the session loaded for them, which the reader still holds (loading it at every check
     * would wear a reader that keeps its keys in EEPROM); only if that fails is the card selected
     * again and the session's key loaded once more, or the key written into that sector's
     * trailer since, if the old one no longer opens it. A card selected is found and selected
     * again; a halted or idle card is woken and sent back where it was, as
     * {@link Reader#memoryCardPresent()} does, its UID compared. For a second after an increment,
     * decrement or restore that waits for its transfer, nothing is asked, since any question
     * empties the card's register, and the card counts as present; after that second it is asked
     * as usual, and a transfer later is refused (the card has left, or the value was left too
     * long).
     *
     * @return true if this card answered with its session intact; false if it has left the
     *     field, or another card answers in its place (this card's session is then over)
     * @throws IllegalStateException if the reader is closed
     */
    public boolean stillInField() {
        synchronized (reader) {
            reader.ensureOpen();
            if (valueWaiting.within(Moment.TIE_HOLDS_MILLISECONDS)) {
                return true;
            }
            valueWaiting.forget();  // what follows empties the register
            if (sessionLost || halted) {
                boolean here = sameCardAnswersAndGoesBack();
                foundGone |= !here;
                return here;
            }
            if (authenticatedType == null ? selectedAgain() : authenticatedAgain()) {
                return true;
            }
            sessionLost = true;
            foundGone = true;
            forgetSession();
            return false;
        }
    }

    /**
     * Whether the card answered a command of this program (an authentication, a read, a write,
     * a value operation) less than {@code milliseconds} ago: an answer that recent says the card
     * is there as well as {@link #stillInField()} would, without sending it anything.
     *
     * @param milliseconds how recent the answer must be
     * @return whether it answered within that time
     */
    public boolean answeredWithin(long milliseconds) {
        synchronized (reader) {
            return answered.within(milliseconds);
        }
    }

    /**
     * Authenticated again in the session's sector with its key type: with the key the reader
     * holds for them, which the session loaded. If the card refuses that key (another key was
     * loaded there since, or the card's key changed), it is found again and authenticated with
     * the session's key loaded anew, then with the key written into the trailer since. Any
     * other failure says the card is no longer in its session (it left, and perhaps came back):
     * finding it again would make a new session look like the old one.
     */
    private boolean authenticatedAgain() {
        int status = JavaTQ640.qo_authentication(reader.handle(), authenticatedType.mode, authenticatedSector);
        if (status == 0) {
            return true;
        }
        if (status != ReaderStatus.AUTHENTICATION_FAILED.code()) {
            return false;
        }
        if (selectedAgain() && loadedAndAuthenticated(authenticatedKey)) {
            return true;
        }
        if (keyWritten != null && selectedAgain() && loadedAndAuthenticated(keyWritten)) {
            authenticatedKey = keyWritten;
            keyWritten = null;
            return true;
        }
        return false;
    }

    private boolean loadedAndAuthenticated(byte[] key) {
        int mode = authenticatedType.mode;
        return JavaTQ640.qo_load_key(reader.handle(), mode, authenticatedSector, Bytes.carriers(key, Key.BYTES)) == 0
            && JavaTQ640.qo_authentication(reader.handle(), mode, authenticatedSector) == 0;
    }

    /** Found and selected again, if this card answers. */
    private boolean selectedAgain() {
        try {
            return reader.activateCard()[0] == uid;
        } catch (ReaderException e) {
            return false;
        }
    }

    /** Woken, its UID read and sent back where it was, as {@link Reader#memoryCardPresent()} asks the field. */
    private boolean sameCardAnswersAndGoesBack() {
        int[] found = new int[1];
        return reader.answeredAndSentBack(found) && found[0] == uid;
    }
}
