/* The board's side of the wire, written once: the vendor requests, their data-stage lengths, the
 * PIO ports and the bits of port 0 as the board is wired to the chip. The firmware (C, SDCC and
 * host) and the host's board command set (C++) both include this file. */
#ifndef AVERLIN_FIRMWARE_PROTOCOL_H
#define AVERLIN_FIRMWARE_PROTOCOL_H

/* Vendor requests, all to the device. */
enum averlin_request {
    AVERLIN_REQUEST_SET_OPERATING_MODE = 0x00, /* IN, 2 bytes: value = mode word */
    AVERLIN_REQUEST_WRITE_PIO_PORT = 0x02,     /* IN, 2 bytes: value = byte, index = port */
    AVERLIN_REQUEST_READ_PIO_PORT = 0x03,      /* IN, 2 bytes: index = port */
    AVERLIN_REQUEST_LOAD_WAVEFORM = 0x05,      /* OUT, 32 bytes: index = slot */
    AVERLIN_REQUEST_STOP_GPIF = 0x07,          /* IN, 2 bytes */
    AVERLIN_REQUEST_SINGLE_WRITE = 0x08,       /* IN, no data: value = data word */
    AVERLIN_REQUEST_TRIGGER_GPIF = 0x10,       /* + kind; IN, 2 bytes: index:value = words */
    /* The boot EEPROM, IN (read) or OUT (write): value = EEPROM address (two address bytes),
     * index = 0, 1 to 64 bytes; a write stays inside one 32-byte page. The number FX2 tools use
     * for an EEPROM with two address bytes, so that one of them addresses this board's EEPROM as
     * the firmware does; 0xA2, their request for one-byte addresses, is refused. The FX2's USB
     * core answers only 0xA0 itself, so this one reaches the firmware. */
    AVERLIN_REQUEST_EEPROM = 0xA9,
    /* The vendor code of the Microsoft OS 2.0 descriptor set (IN, index 7): outside the numbers
     * above and outside 0xA0-0xAF, where the FX2's load request and its kin live. */
    AVERLIN_REQUEST_MS_OS_DESCRIPTORS = 0x20,
    /* The bulk loopback, IN, 2 bytes, index = its step: AVERLIN_LOOPBACK_ARM hands EP2's next
     * packet to the CPU instead of the GPIF; AVERLIN_LOOPBACK_RETURN copies that packet to EP6,
     * gives both FIFOs back to the GPIF and answers the bytes copied (0: none had arrived). For
     * checking the bulk path with no chip involved. */
    AVERLIN_REQUEST_LOOPBACK = 0x30,
    /* Fast mode: the board runs a block's ISSP sequence itself (below). */
    AVERLIN_REQUEST_FAST_INFO = 0x40,          /* IN, 2 bytes: version, 0 */
    AVERLIN_REQUEST_FAST_TABLES = 0x41,        /* OUT, 1 to 64 bytes: index = offset in the area */
    AVERLIN_REQUEST_FAST_PROGRAM_BLOCK = 0x42, /* IN, 2 bytes: value = block; status, phase */
    AVERLIN_REQUEST_FAST_READ_BLOCK = 0x43     /* IN, 2 bytes: value = block; status, phase */
};

enum averlin_loopback_step { AVERLIN_LOOPBACK_ARM = 0, AVERLIN_LOOPBACK_RETURN = 1 };

/* Bits of the mode word (AVERLIN_REQUEST_SET_OPERATING_MODE) that set the board's interface
 * clock and GPIF; the others are kept and answered. The host forms the word from its seven mode
 * fields: field 1 is bits 15-14, field 3 bits 9-8. */
#define AVERLIN_MODE_IFCLK_48MHZ 0x8000u    /* internal IFCLK at 48 MHz, else 30 MHz */
#define AVERLIN_MODE_IFCLK_OUT 0x4000u      /* IFCLK driven out on its pin */
#define AVERLIN_MODE_IFCLK_INVERTED 0x0200u /* IFCLK's polarity inverted */
#define AVERLIN_MODE_ASYNCHRONOUS 0x0100u   /* the GPIF asynchronous */

/* The device interface GUID the firmware gives WinUSB, by which the host finds the board. */
#define AVERLIN_DEVICE_INTERFACE_GUID "{F89F10E8-D79D-44EB-BC8C-559250AD7F5F}"

/* The transfer kinds of AVERLIN_REQUEST_TRIGGER_GPIF; kinds 1 and 3 have no FIFO and stall. */
enum averlin_gpif_kind {
    AVERLIN_GPIF_KIND_WRITE = 0, /* words from bulk OUT (EP2) to the chip */
    AVERLIN_GPIF_KIND_READ = 2,  /* words from the chip to bulk IN (EP6) */
    AVERLIN_GPIF_KIND_MASK = 3
};

enum averlin_stage_length { AVERLIN_ANSWER_BYTES = 2, AVERLIN_WAVEFORM_BYTES = 32 };

/* The boot EEPROM: a 24LC128 (16 KB) or 24LC64 (8 KB), two address bytes, at I2C address 0x51,
 * where the FX2's boot ROM looks for a C2 image. Writes go in pieces of at most one 32-byte page,
 * the 24LC64's, which the 24LC128's 64-byte pages take as well; a longer one would wrap. */
enum averlin_eeprom {
    AVERLIN_EEPROM_I2C_ADDRESS = 0x51,
    AVERLIN_EEPROM_PAGE_BYTES = 32,
    AVERLIN_EEPROM_MAX_TRANSFER = 64 /* one EP0 packet per request */
};
#define AVERLIN_EEPROM_BYTES 16384u

/* Waveform slots, as the GPIF picks them for each kind of transfer. */
enum averlin_waveform_slot {
    AVERLIN_SLOT_FIFO_READ = 0,
    AVERLIN_SLOT_FIFO_WRITE = 1,
    AVERLIN_SLOT_SINGLE_READ = 2,
    AVERLIN_SLOT_SINGLE_WRITE = 3,
    AVERLIN_SLOT_MASK = 3
};

/* PIO ports. Port 0 is port A on the pins below; a write to port 5 sets the GPIF's idle levels
 * (bit 0 = CTL0, the chip's clock) and a read of port 5 answers the done flag. */
enum averlin_pio_port {
    AVERLIN_PORT_TARGET = 0,
    AVERLIN_PORT_GPIF = 5,
    AVERLIN_PORT_MASK = 7,
    AVERLIN_PORT_GPIF_DONE = 0x80 /* bit 7 of the port 5 answer: the last transfer has ended */
};

/* Port 0 (port A), as wired to the chip. */
enum averlin_port0_bit {
    AVERLIN_PORT0_UNUSED = 0x01,    /* PA0: not connected */
    AVERLIN_PORT0_HOLD_SEND = 0x02, /* PA1, wired to RDY0: the send waveform waits while high */
    AVERLIN_PORT0_RESET = 0x04,     /* PA2: XRES asserted (gated: XRES = PA2 AND NOT PA3) */
    AVERLIN_PORT0_POWER_OFF = 0x08  /* PA3: the chip's supply switched off */
};

/* ISSP as the chip takes it: a vector of 22 bits, a read header of 11 followed by 12 words read
 * back. A template's address field is bits 3..10 and its data field bits 11..18, most
 * significant bit first; a read-back byte is bit 0 of words 2 (bit 7) to 9 (bit 0). */
enum averlin_issp {
    AVERLIN_ISSP_VECTOR_BITS = 22,
    AVERLIN_ISSP_READ_HEADER_BITS = 11,
    AVERLIN_ISSP_ADDRESS_FIRST_BIT = 3,
    AVERLIN_ISSP_DATA_FIRST_BIT = 11,
    AVERLIN_ISSP_FIELD_BITS = 8,
    AVERLIN_ISSP_READ_WORDS = 12,
    AVERLIN_ISSP_READ_FIRST_DATA_WORD = 2,
    AVERLIN_ISSP_BLOCK_WINDOW = 0x20, /* the chip's address of a block's byte 0 in its RAM */
    AVERLIN_ISSP_BLOCK_BYTES = 64
};

/* Fast mode. The host loads the table area once (AVERLIN_REQUEST_FAST_TABLES, from its own
 * vector tables); each block request then runs the block's whole ISSP sequence on the board,
 * the same bits through the same waveforms as the host would send one request at a time. A
 * compact vector is its bits in 3 bytes, the first bit sent in bit 7 of byte 0, 2 pad bits 0;
 * a compact read header the same in 2 bytes. The u16 fields are little-endian. */
enum averlin_fast {
    AVERLIN_FAST_VERSION = 1, /* FAST_INFO's byte 0; 0: no fast mode in this build */
    AVERLIN_FAST_VECTOR_BYTES = 3,
    AVERLIN_FAST_READ_HEADER_BYTES = 2,
    AVERLIN_FAST_CALL_VECTORS = 12, /* PROGRAM_BLOCK and READ_BLOCK */
    AVERLIN_FAST_BLOCKS = 256,      /* a block number at or above is refused (status 4) */
    AVERLIN_FAST_BOUND_UNIT_US = 100,
    AVERLIN_FAST_TABLES_MAX_TRANSFER = 64
};

/* Offsets in the table area, each part right after the one before. */
enum averlin_fast_table {
    AVERLIN_FAST_TABLE_WRITE_BYTE = 0, /* 1 vector, the template of one byte's write */
    AVERLIN_FAST_TABLE_FLASH_PREP = AVERLIN_FAST_TABLE_WRITE_BYTE + AVERLIN_FAST_VECTOR_BYTES,
    /* 1 vector, the template of the block number */
    AVERLIN_FAST_TABLE_SET_BLOCK = AVERLIN_FAST_TABLE_FLASH_PREP + AVERLIN_FAST_VECTOR_BYTES,
    AVERLIN_FAST_TABLE_PROGRAM_BLOCK = AVERLIN_FAST_TABLE_SET_BLOCK + AVERLIN_FAST_VECTOR_BYTES,
    AVERLIN_FAST_TABLE_READ_BLOCK =
        AVERLIN_FAST_TABLE_PROGRAM_BLOCK + AVERLIN_FAST_CALL_VECTORS * AVERLIN_FAST_VECTOR_BYTES,
    /* the read header's template */
    AVERLIN_FAST_TABLE_READ_BYTE =
        AVERLIN_FAST_TABLE_READ_BLOCK + AVERLIN_FAST_CALL_VECTORS * AVERLIN_FAST_VECTOR_BYTES,
    /* u16: how many zero bits follow a call, a handshake and the byte writes */
    AVERLIN_FAST_TABLE_ZERO_BITS = AVERLIN_FAST_TABLE_READ_BYTE + AVERLIN_FAST_READ_HEADER_BYTES,
    /* u16: the data word of the single write that starts each handshake */
    AVERLIN_FAST_TABLE_HANDSHAKE_WORD = AVERLIN_FAST_TABLE_ZERO_BITS + 2,
    /* u16 each, in AVERLIN_FAST_BOUND_UNIT_US: how long a handshake may take */
    AVERLIN_FAST_TABLE_WRITE_BOUND = AVERLIN_FAST_TABLE_HANDSHAKE_WORD + 2,
    AVERLIN_FAST_TABLE_READ_BOUND = AVERLIN_FAST_TABLE_WRITE_BOUND + 2,
    AVERLIN_FAST_TABLE_BYTES = AVERLIN_FAST_TABLE_READ_BOUND + 2 /* 91 */
};

/* Byte 0 of a block request's answer. */
enum averlin_fast_status {
    AVERLIN_FAST_STATUS_OK = 0,
    AVERLIN_FAST_STATUS_TIMEOUT = 1, /* the GPIF or the chip's handshake did not end in the bound;
                                        the GPIF is stopped and port A is 0x08 */
    AVERLIN_FAST_STATUS_NO_DATA = 2, /* the block's 64 bytes did not arrive (none, or short) */
    AVERLIN_FAST_STATUS_NO_TABLES = 3,
    AVERLIN_FAST_STATUS_BAD_BLOCK = 4
};

/* Byte 1: the part of the sequence it stopped in (0 when OK). */
enum averlin_fast_phase {
    AVERLIN_FAST_PHASE_NONE = 0,
    AVERLIN_FAST_PHASE_DATA = 1,        /* taking the block's 64 bytes from EP2 */
    AVERLIN_FAST_PHASE_WRITE_BYTES = 2, /* the 64 byte writes, FLASH_PREP and zeros */
    AVERLIN_FAST_PHASE_SET_BLOCK = 3,   /* SET_BLOCK and zeros */
    AVERLIN_FAST_PHASE_CALL = 4,        /* PROGRAM_BLOCK or READ_BLOCK */
    AVERLIN_FAST_PHASE_HANDSHAKE = 5,   /* the single write, its poll and zeros */
    AVERLIN_FAST_PHASE_READ_BYTES = 6   /* the 64 read exchanges */
};

#endif
