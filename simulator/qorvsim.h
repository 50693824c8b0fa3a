/* The simulated reader's control surface: what a test does from outside to a reader and its
 * cards, where a program's calls (qorv32.h) cannot reach. A test attaches a reader on a port of
 * its own, makes cards and puts them into the field or takes them out, now or at a chosen moment
 * (after a number of the program's calls, or during its next call of a function), chooses what a
 * write interrupted by the card leaving leaves on the card, sets and moves the reader's clock,
 * and looks at the cards directly afterwards.
 *
 * Exported by the simulated reader library alone, beside the 33 reader functions, with the same
 * calling convention. Each function takes the port of a reader attached by qorvsim_attach, takes
 * its lock as the reader functions do, and answers a negative QORVSIM_ status when it refuses,
 * having changed nothing.
 *
 * Ports 1 to 16 are the readers the environment's settings set up (QORV_SIM_CARD, ...), unless
 * a test attaches one of them. Beyond them, 48 readers of tests' own exist only while attached:
 * the first attachments get ports 17 to 64, and a port once detached never names a reader again
 * (the reader gets the port 48 further on), so that a program that kept it open finds it closed,
 * as one whose reader was unplugged, whichever test comes next. An attached reader's
 * field, cards and clock are the test's: they stay from one qo_init to the next (the field goes
 * off at qo_init, so the cards in it lose their state, as at power-up), the environment's card
 * settings do not apply, and qo_exit saves no image. */
#ifndef QORVSIM_H
#define QORVSIM_H

#include <stdint.h>

#include "qorv32.h"

#define QORVSIM_BAD_ARGUMENT (-1)   /* an argument out of its range, or a null pointer */
#define QORVSIM_NOT_ATTACHED (-2)   /* the port holds no attached reader */
#define QORVSIM_PORT_TAKEN (-3)     /* the port is open or attached already, or no reader is free */
#define QORVSIM_NO_SUCH_CARD (-4)   /* the reader knows no such card, or not of the kind asked */
#define QORVSIM_SAME_UID (-5)       /* the reader knows a memory card with that UID already */
#define QORVSIM_TOO_MANY_CARDS (-6) /* the reader knows 16 cards already */
#define QORVSIM_NOT_AN_IMAGE (-7)   /* not a card image: the error text says why */
#define QORVSIM_BAD_FILE (-8)       /* a CPU card file that breaks the card's rules */
#define QORVSIM_SLOT_TAKEN (-9)     /* another CPU card is in the contact slot */
#define QORVSIM_NO_OUTCOME (-10)    /* an outcome for a call that writes nothing to that card, or
                                       none for a write to a memory card */

#define QORVSIM_FIRST_OWN_PORT 17
#define QORVSIM_OWN_READERS 48

/* The sizes the functions below take, refused beyond them. */
#define QORVSIM_UID_BYTES 4
#define QORVSIM_BLOCK_BYTES 16
#define QORVSIM_LONGEST_IMAGE (1 << 20)   /* an image file's content: a 4K card's hex text, comments and all */
#define QORVSIM_MOST_HISTORICAL_BYTES 15
#define QORVSIM_LONGEST_DF_NAME 16
#define QORVSIM_LONGEST_EF 32767

/* What qorvsim_schedule does to the card. */
#define QORVSIM_TAKE_OUT 0
#define QORVSIM_PUT_IN 1

/* What a write interrupted by the card leaving leaves on the card. */
#define QORVSIM_NO_OUTCOME_GIVEN 0
#define QORVSIM_UNWRITTEN 1 /* the old bytes: the card left before the write began */
#define QORVSIM_WRITTEN 2   /* the new bytes: the card wrote them, and left before it answered */
#define QORVSIM_TORN 3      /* the first torn_bytes bytes of the block new, the rest old */

/* The forms of qorvsim_card_image. */
#define QORVSIM_AS_LOADED 0 /* the form the image was loaded in, with its comments; raw otherwise */
#define QORVSIM_RAW 1
#define QORVSIM_HEX_TEXT 2

#ifdef __cplusplus
extern "C" {
#endif

/* Attaches a reader on `port` (1-16, or a port of the tests' own that a free reader answers to
 * now), or with 0 the first free reader of the tests' own, with an empty field and its clock
 * running with the host's: the port, QORVSIM_PORT_TAKEN, or QORVSIM_BAD_ARGUMENT for a port that
 * names no reader now. */
int32_t QORV_CALL qorvsim_attach(int32_t port);
/* Detaches it: open, it is closed (the program's handle then answers 12), its cards go, and a
 * reader of the tests' own answers to a new port. */
int32_t QORV_CALL qorvsim_detach(int32_t port);

/* A fresh memory card, out of the field: 1 or 4 (kilobytes), its 4-byte UID; both keys
 * FF FF FF FF FF FF, access bytes FF 07 80 69, data zero. The card's identifier (0 and up). */
int32_t QORV_CALL qorvsim_add_memory_card(int32_t port, int32_t kilobytes, const uint8_t *uid);
/* A memory card from an image file's content (raw or hex text, as QORV_SIM_CARD reads it), out of
 * the field; a refused image writes why into `error` (a string of at most error_capacity bytes,
 * its terminating zero included). */
int32_t QORV_CALL qorvsim_add_memory_card_image(int32_t port, const uint8_t *content, int32_t length,
                                                char *error, int32_t error_capacity);
/* A CPU card, out of the field: with `standard_files` 1 the simulated reader's own files, with 0
 * the MF alone; its answer to reset holds these historical bytes (0-15; none given, with
 * `historical` null: "SIM-CPU-01"). */
int32_t QORV_CALL qorvsim_add_cpu_card(int32_t port, int32_t standard_files, const uint8_t *historical,
                                       int32_t length);
/* Adds a file to a CPU card: a DF (`dedicated` 1, with a name of 0-16 bytes) or a transparent EF
 * (with its short identifier, 0 for none or 1-30, and its content, up to 32767 bytes), under the
 * DF `parent` (0x3F00, the MF, or one added before). QORVSIM_BAD_FILE: an identifier in use, a
 * parent that is no DF, a short identifier or DF name in use. */
int32_t QORV_CALL qorvsim_add_cpu_file(int32_t port, int32_t card, int32_t id, int32_t parent,
                                       int32_t dedicated, int32_t short_id, const uint8_t *name,
                                       int32_t name_length, const uint8_t *content, int32_t content_length);

/* A memory card's block, read or written directly: no key, access bit or card state counts. */
int32_t QORV_CALL qorvsim_read_block(int32_t port, int32_t card, int32_t block, uint8_t *data);
int32_t QORV_CALL qorvsim_write_block(int32_t port, int32_t card, int32_t block, const uint8_t *data);
/* A memory card as an image file's content, in `form`: its length, the content written into
 * `out` only when it fits in `capacity` bytes. */
int32_t QORV_CALL qorvsim_card_image(int32_t port, int32_t card, int32_t form, uint8_t *out,
                                     int32_t capacity);
/* A CPU card EF's content: its length, written into `out` only when it fits. */
int32_t QORV_CALL qorvsim_read_file(int32_t port, int32_t card, int32_t id, uint8_t *out, int32_t capacity);
/* Whether the card is in the field (1) or not (0). */
int32_t QORV_CALL qorvsim_in_field(int32_t port, int32_t card);

/* Puts a card in or takes it out (`action`): with `during` null, once the program has made
 * `after_calls` more calls on the port (0: now); otherwise at the start of the program's next
 * call of the function `during` names ("qo_transfer"), during which the card arrives or leaves.
 * A card taken out during a call that writes to it (qo_write, qo_initval, qo_transfer to a memory
 * card, which need an outcome; qo_cpuapdu and qo_cpuapdusource to a CPU card, unwritten when none
 * is given) leaves it as `outcome` says, and the call answers 1, no card answering. A CPU card
 * put in takes the place of one in the slot; one put in now while another is there is refused
 * (QORVSIM_SLOT_TAKEN). Events at the same moment happen in the order they were scheduled. */
int32_t QORV_CALL qorvsim_schedule(int32_t port, int32_t card, int32_t action, int32_t after_calls,
                                   const char *during, int32_t outcome, int32_t torn_bytes);
/* How many scheduled events have not happened yet. */
int32_t QORV_CALL qorvsim_pending_events(int32_t port);
/* How many reader calls have named the port since it was attached, qo_init's included. */
int64_t QORV_CALL qorvsim_calls(int32_t port);

/* The clock, in seconds since 2000-01-01 00:00:00: set (held: standing still until moved,
 * otherwise running on from there), moved on or back, or read as qo_gettime shows it, within its
 * hundred years (0 to 36525 days less a second: 2000-2099, moved past either end it wraps round). */
int32_t QORV_CALL qorvsim_set_clock(int32_t port, int64_t seconds, int32_t held);
int32_t QORV_CALL qorvsim_advance_clock(int32_t port, int64_t seconds);
int64_t QORV_CALL qorvsim_clock(int32_t port);

#ifdef __cplusplus
}
#endif

#endif /* QORVSIM_H */
