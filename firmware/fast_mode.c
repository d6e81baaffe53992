#include "fast_mode.h"

#include "firmware.h"
#include "fx2_regs.h"
#include "gpif.h"
#include "protocol.h"

#if defined(AVERLIN_FIRMWARE_NO_FAST)

/* A build without fast mode (AVERLIN_FIRMWARE_FAST off): version 0, the rest stalled. */
enum ep0_result fast_info(void) {
    ep0_send_word(0);
    return EP0_ACK;
}

enum ep0_result fast_block(uint8_t read) {
    (void)read;
    return EP0_STALL;
}

enum ep0_result fast_tables_request(void) {
    return EP0_STALL;
}

enum ep0_result fast_tables_stage(void) {
    return EP0_STALL;
}

void fast_leave(void) {}

#else

#define EP2_NUMBER 0x02 /* as OUTPKTEND and INPKTEND take them */
#define EP6_NUMBER 0x06

/* Looks at a flag per bound unit (100 us): one pass of wait_until's inner loop on the done flag
 * takes 16 instruction cycles at 48 MHz (1.33 us, counted in SDCC's listing of this file), which
 * the model of the FX2 charges for each look; a pass on EP2CS takes 27, so those waits last up
 * to 27/16 of their bound. */
#define LOOKS_PER_UNIT 75u

/* send()'s offset for a stream of zeros. */
#define SEND_ZEROS 0xFFu

/* The bytes of each EP2 packet the CPU commits (put_bit). */
#define FEED_PACKET_BYTES 64u

/* What a wait waits for: the GPIF's done flag, or an EP2CS flag to clear (FULL: the CPU holds
 * a buffer to fill; EMPTY: a packet of the host's has come). */
#define WAIT_GPIF_DONE 0u
#define WAIT_EP2_BUFFER EPCS_FULL
#define WAIT_HOST_PACKET EPCS_EMPTY

/* The scratch vector after the table area: a template copied there has its fields filled. */
#define SCRATCH AVERLIN_FAST_TABLE_BYTES
#define FIELD_BYTE(first) ((first) / 8)
#define FIELD_SHIFT(first) ((first) % 8)
#define ADDRESS_AT (SCRATCH + FIELD_BYTE(AVERLIN_ISSP_ADDRESS_FIRST_BIT))
#define ADDRESS_SHIFT FIELD_SHIFT(AVERLIN_ISSP_ADDRESS_FIRST_BIT)
#define DATA_AT (SCRATCH + FIELD_BYTE(AVERLIN_ISSP_DATA_FIRST_BIT))
#define DATA_SHIFT FIELD_SHIFT(AVERLIN_ISSP_DATA_FIRST_BIT)

#define FAST (averlin_firmware.fast)

/* The feed of one block request, which lives only while the request runs: on the chip in the
 * 8051's internal RAM, which the code reaches in fewer bytes than external RAM. */
#if defined(__SDCC)
#define FEED_RAM __data
#else
#define FEED_RAM AVERLIN_PER_THREAD
#endif
/* A loop's locals likewise: SDCC keeps a large-model local that lives across a call in external
 * RAM. */
#if defined(__SDCC)
#define LOOP_RAM __data
#else
#define LOOP_RAM
#endif
static FEED_RAM struct {
    uint16_t bound;       /* how long each wait may last, in bound units */
    uint16_t stream_bits; /* the GPIF write of the stream being fed: its words */
    uint8_t fill;         /* the bytes of the EP2 buffer that commit() passes on */
    uint8_t triggered;    /* the stream's write has been started */
    uint8_t hold;         /* the next send()'s write is left to its caller to start */
    uint8_t failed;       /* a wait ran out: the rest of the request does nothing */
    uint8_t phase;        /* the part of the sequence that runs */
    uint8_t status;       /* how the request ends */
    uint8_t read;         /* a read block request (else a program block request) */
} feed;

static uint16_t table_word(uint8_t offset) {
    return (uint16_t)(FAST.tables[offset] | ((uint16_t)FAST.tables[offset + 1] << 8));
}

/* Whether `what` came within feed.bound units; a failed wait ends the request's work. */
static uint8_t wait_until(uint8_t what) {
    uint16_t n;
    uint8_t k;
    if (feed.failed) {
        return 0;
    }
    for (n = feed.bound; n != 0; --n) {
        for (k = LOOKS_PER_UNIT; k != 0; --k) {
            if (what ? !(FX2_READ(EP2CS) & what) : (FX2_SFR_READ(GPIFTRIG) & GPIFTRIG_DONE)) {
                return 1;
            }
        }
    }
    feed.failed = 1;
    return 0;
}

/* The EP2 buffer the CPU filled goes to the GPIF; the stream's write starts with its first
 * packet, once the write before has ended. */
static void commit(void) {
    write_synced(EP2BCH, 0);
    write_synced(EP2BCL, feed.fill);
    feed.fill = 0;
    if (!feed.triggered && wait_until(WAIT_GPIF_DONE)) {
        gpif_trigger(GPIFTRIG_EP2, feed.stream_bits);
        feed.triggered = 1;
    }
}

/* A stream of `bits` as one GPIF write: its bits from the table area at `offset` on, the first
 * in bit 7, each vector in 3 bytes (of which a read header fills 2); offset 0xFF sends zeros.
 * Each bit becomes one GPIF word (the bit in the low byte, the high byte 0); the CPU commits a
 * packet every FEED_PACKET_BYTES, a full-speed packet, at either speed: small enough for the
 * CPU to fill one while the GPIF clocks out the other. Every word is committed when it returns.
 * The loop keeps its state in internal RAM and takes a table byte per pass, its bits in an inner
 * loop that calls nothing but at a packet's edge: the CPU's cost per bit sets the fastest ISSP
 * clock the GPIF can be fed at (firmware/README.md). */
_Static_assert((EP2FIFOBUF & 0xFFu) == 0, "a packet's bytes fill the low byte of its addresses");
static void send(uint8_t offset, uint16_t bits) {
    LOOP_RAM uint8_t next = offset; /* the table byte that comes next */
    LOOP_RAM uint16_t left = bits;
    LOOP_RAM uint8_t fill = 0;
    LOOP_RAM uint8_t byte = 0;
    LOOP_RAM uint8_t in_vector = 0; /* the byte of its vector that comes next */
    LOOP_RAM uint8_t n;
    feed.triggered = feed.hold; /* a held write is started by the caller */
    feed.hold = 0;
    feed.stream_bits = bits;
    while (left != 0) {
        if (next != SEND_ZEROS) {
            byte = FAST.tables[next++];
        }
        /* The last byte of a vector holds its last 6 bits, then 2 pad bits. */
        n = 8;
        if (++in_vector == AVERLIN_FAST_VECTOR_BYTES) {
            in_vector = 0;
            n = AVERLIN_ISSP_VECTOR_BITS - 8 * (AVERLIN_FAST_VECTOR_BYTES - 1);
        }
        if (left < n) {
            n = (uint8_t)left;
        }
        left -= n;
        do {
            if (fill == 0 && !wait_until(WAIT_EP2_BUFFER)) {
                return;
            }
            FX2_WRITE(EP2FIFOBUF | fill, byte >> 7);
            ++fill;
            FX2_WRITE(EP2FIFOBUF | fill, 0);
            ++fill;
            byte = (uint8_t)(byte << 1);
            if (fill == FEED_PACKET_BYTES) {
                feed.fill = FEED_PACKET_BYTES;
                commit();
                fill = 0;
            }
        } while (--n != 0);
    }
    if (fill != 0) {
        feed.fill = fill;
        commit();
    }
}

static void send_zeros(void) {
    send(SEND_ZEROS, table_word(AVERLIN_FAST_TABLE_ZERO_BITS));
}

/* A template of the table area at `offset` into the scratch vector, to fill its fields. */
static void template_copy(uint8_t offset) {
    uint8_t i;
    for (i = 0; i < AVERLIN_FAST_VECTOR_BYTES; ++i) {
        FAST.tables[SCRATCH + i] = FAST.tables[offset + i];
    }
}

/* The 8-bit field of the scratch vector at its byte `at`, most significant bit first: both
 * fields start at the same bit of a byte. */
_Static_assert(ADDRESS_SHIFT == DATA_SHIFT, "the two fields share one shift");
static void set_field(uint8_t at, uint8_t value) {
    FAST.tables[at] = (uint8_t)((FAST.tables[at] & ~(0xFFu >> DATA_SHIFT)) | (value >> DATA_SHIFT));
    ++at;
    FAST.tables[at] =
        (uint8_t)((FAST.tables[at] & (0xFFu >> DATA_SHIFT)) | (uint8_t)(value << (8 - DATA_SHIFT)));
}

/* SET_BLOCK with the block, zeros, then the call's vectors (READ_BLOCK or PROGRAM_BLOCK), the
 * handshake (the single write once the send has ended, then the done flag within READ_BOUND or
 * WRITE_BOUND) and zeros. Sets the phase it ended in. */
static void set_block_and_call(void) {
    feed.phase = AVERLIN_FAST_PHASE_SET_BLOCK;
    template_copy(AVERLIN_FAST_TABLE_SET_BLOCK);
    set_field(DATA_AT, setup_byte(SETUP_VALUE));
    send(SCRATCH, AVERLIN_ISSP_VECTOR_BITS);
    send_zeros();
    if (feed.failed) {
        return;
    }
    feed.phase = AVERLIN_FAST_PHASE_CALL;
    send(feed.read ? AVERLIN_FAST_TABLE_READ_BLOCK : AVERLIN_FAST_TABLE_PROGRAM_BLOCK,
         AVERLIN_FAST_CALL_VECTORS * AVERLIN_ISSP_VECTOR_BITS);
    if (feed.failed) {
        return;
    }
    feed.phase = AVERLIN_FAST_PHASE_HANDSHAKE;
    if (wait_until(WAIT_GPIF_DONE)) {
        gpif_single_write(table_word(AVERLIN_FAST_TABLE_HANDSHAKE_WORD));
        if (feed.read) {
            feed.bound = table_word(AVERLIN_FAST_TABLE_READ_BOUND);
        }
        if (wait_until(WAIT_GPIF_DONE)) {
            feed.bound = table_word(AVERLIN_FAST_TABLE_WRITE_BOUND);
            send_zeros();
        }
    }
}

/* The block's 64 bytes from the host's packet in EP2, which the CPU then holds. */
static uint8_t take_data(void) {
    uint8_t i;
    if (!FAST.endpoints || !wait_until(WAIT_HOST_PACKET) || FX2_READ(EP2BCH) != 0 ||
        FX2_READ(EP2BCL) != AVERLIN_ISSP_BLOCK_BYTES) {
        return 0;
    }
    for (i = 0; i < AVERLIN_ISSP_BLOCK_BYTES; ++i) {
        FAST.data[i] = FX2_READ(EP2FIFOBUF + i);
    }
    return 1;
}

/* The 64 byte writes, FLASH_PREP and zeros. */
static void write_bytes(void) {
    uint8_t i;
    for (i = 0; i < AVERLIN_ISSP_BLOCK_BYTES; ++i) {
        template_copy(AVERLIN_FAST_TABLE_WRITE_BYTE);
        set_field(ADDRESS_AT, (uint8_t)(AVERLIN_ISSP_BLOCK_WINDOW + i));
        set_field(DATA_AT, FAST.data[i]);
        send(SCRATCH, AVERLIN_ISSP_VECTOR_BITS);
    }
    send(AVERLIN_FAST_TABLE_FLASH_PREP, AVERLIN_ISSP_VECTOR_BITS);
    send_zeros();
}

/* The read header of byte `i` (its address in the field), committed to EP2 for a GPIF write
 * that read_bytes() starts. */
static void send_header(uint8_t i) {
    template_copy(AVERLIN_FAST_TABLE_READ_BYTE);
    set_field(ADDRESS_AT, (uint8_t)(AVERLIN_ISSP_BLOCK_WINDOW + i));
    feed.hold = 1;
    send(SCRATCH, AVERLIN_ISSP_READ_HEADER_BITS);
}

/* The 64 read exchanges: the header with the byte's address, 12 words read into EP6, the byte
 * taken from them (bit 0 of words 2 to 9) and the GPIF's packet dropped; the next header is
 * filled while the words come in. Then the answer: one packet the CPU puts into EP6 for the
 * host's bulk read. */
static void read_bytes(void) {
    uint8_t i;
    uint8_t k;
    uint8_t value;
    send_header(0);
    for (i = 0; i < AVERLIN_ISSP_BLOCK_BYTES; ++i) {
        if (!wait_until(WAIT_GPIF_DONE)) {
            return;
        }
        gpif_trigger(GPIFTRIG_EP2, AVERLIN_ISSP_READ_HEADER_BITS);
        if (!wait_until(WAIT_GPIF_DONE)) {
            return;
        }
        gpif_trigger(GPIFTRIG_RW_READ | GPIFTRIG_EP6, AVERLIN_ISSP_READ_WORDS);
        if (i != AVERLIN_ISSP_BLOCK_BYTES - 1) {
            send_header((uint8_t)(i + 1));
        }
        if (!wait_until(WAIT_GPIF_DONE)) {
            return;
        }
        value = 0;
        for (k = 2 * AVERLIN_ISSP_READ_FIRST_DATA_WORD;
             k < 2 * (AVERLIN_ISSP_READ_FIRST_DATA_WORD + AVERLIN_ISSP_FIELD_BITS); k += 2) {
            value = (uint8_t)((value << 1) | (FX2_READ(EP6FIFOBUF + k) & 1));
        }
        write_synced(INPKTEND, INPKTEND_SKIP | EP6_NUMBER);
        FAST.data[i] = value;
    }
    for (i = 0; i < AVERLIN_ISSP_BLOCK_BYTES; ++i) {
        FX2_WRITE(EP6FIFOBUF + i, FAST.data[i]);
    }
    write_synced(EP6BCH, 0);
    write_synced(EP6BCL, AVERLIN_ISSP_BLOCK_BYTES);
}

/* A block request: its checks, then its sequence; the answer is its status and the phase it
 * stopped in. */
enum ep0_result fast_block(uint8_t read) {
    feed.read = read;
    feed.status = AVERLIN_FAST_STATUS_NO_TABLES;
    feed.phase = AVERLIN_FAST_PHASE_NONE;
    feed.failed = 0;
    feed.fill = 0;
    feed.bound = table_word(AVERLIN_FAST_TABLE_READ_BOUND);
    if (FAST.tables_filled < AVERLIN_FAST_TABLE_BYTES) {
    } else if (setup_word(SETUP_VALUE) >= AVERLIN_FAST_BLOCKS) {
        feed.status = AVERLIN_FAST_STATUS_BAD_BLOCK;
    } else if (!read && (feed.phase = AVERLIN_FAST_PHASE_DATA, !take_data())) {
        feed.status = AVERLIN_FAST_STATUS_NO_DATA;
    } else {
        if (read) {
            gpif_fast_endpoints(0); /* both EP2 buffers the CPU's, EP6 empty */
        }
        feed.bound = table_word(AVERLIN_FAST_TABLE_WRITE_BOUND);
        if (!read) {
            feed.phase = AVERLIN_FAST_PHASE_WRITE_BYTES;
            write_bytes();
        }
        if (!feed.failed) {
            set_block_and_call();
        }
        if (read && !feed.failed) {
            feed.phase = AVERLIN_FAST_PHASE_READ_BYTES;
            read_bytes();
        }
        feed.status = AVERLIN_FAST_STATUS_TIMEOUT;
        if (feed.failed || !wait_until(WAIT_GPIF_DONE)) {
            /* As the host's own time-out: the GPIF stopped, the chip switched off. */
            averlin_firmware.ports[AVERLIN_PORT_TARGET] = AVERLIN_PORT0_POWER_OFF;
            FX2_SFR_WRITE(IOA, AVERLIN_PORT0_POWER_OFF);
        } else {
            /* Every EP2 buffer is the CPU's again: one is armed for the next block's bytes. */
            write_synced(OUTPKTEND, OUTPKTEND_SKIP | EP2_NUMBER);
            feed.phase = AVERLIN_FAST_PHASE_NONE;
            feed.status = AVERLIN_FAST_STATUS_OK;
        }
    }
    if (feed.status != AVERLIN_FAST_STATUS_OK) {
        gpif_fast_endpoints(1); /* the GPIF stopped; whatever the host sent is dropped */
    }
    ep0_send_word((uint16_t)(feed.status | (feed.phase << 8)));
    return EP0_ACK;
}

enum ep0_result fast_info(void) {
    ep0_send_word(AVERLIN_FAST_VERSION);
    return EP0_ACK;
}

/* A piece of the table area at wIndex: 1 to 64 bytes inside it. */
enum ep0_result fast_tables_request(void) {
    uint16_t offset = setup_word(SETUP_INDEX);
    uint16_t length = setup_word(SETUP_LENGTH);
    if (length == 0 || length > AVERLIN_FAST_TABLES_MAX_TRANSFER ||
        offset + length > AVERLIN_FAST_TABLE_BYTES) {
        return EP0_STALL;
    }
    averlin_firmware.pending_request = AVERLIN_REQUEST_FAST_TABLES;
    ep0_arm_out();
    return EP0_WAIT_OUT;
}

enum ep0_result fast_tables_stage(void) {
    uint8_t offset = setup_byte(SETUP_INDEX);
    uint8_t length = FX2_READ(EP0BCL);
    uint8_t i;
    if (length != setup_byte(SETUP_LENGTH)) {
        return EP0_STALL;
    }
    for (i = 0; i < length; ++i) {
        FAST.tables[offset + i] = FX2_READ(EP0BUF + i);
    }
    /* The area counts as loaded once its pieces, in order from 0, have reached its end. */
    if (offset <= FAST.tables_filled) {
        FAST.tables_filled = (uint8_t)(offset + length);
    }
    /* From here on the host's packets are the CPU's: the next one is a block's data. */
    gpif_fast_endpoints(1);
    return EP0_ACK;
}

void fast_leave(void) {
    if (FAST.endpoints) {
        gpif_stop();
    }
}

#endif
