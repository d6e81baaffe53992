#include "vendor_requests.h"

#include "eeprom.h"
#include "fast_mode.h"
#include "firmware.h"
#include "fx2_regs.h"
#include "gpif.h"
#include "loopback.h"
#include "ms_os_descriptors.h"
#include "protocol.h"

#define VENDOR_IN (REQUEST_TYPE_IN | REQUEST_TYPE_VENDOR | REQUEST_RECIPIENT_DEVICE)
#define VENDOR_OUT (REQUEST_TYPE_VENDOR | REQUEST_RECIPIENT_DEVICE)
/* The trigger request of one transfer kind: a sum of two enumerations' values, taken as numbers. */
#define TRIGGER_REQUEST(kind) ((uint8_t)AVERLIN_REQUEST_TRIGGER_GPIF + (uint8_t)(kind))

/* Each request's one direction and data-stage length; anything else is stalled. */
struct request_shape {
    uint8_t request;
    uint8_t type;
    uint8_t length;
};

static const FX2_CODE struct request_shape shapes[] = {
    {AVERLIN_REQUEST_SET_OPERATING_MODE, VENDOR_IN, AVERLIN_ANSWER_BYTES},
    {AVERLIN_REQUEST_WRITE_PIO_PORT, VENDOR_IN, AVERLIN_ANSWER_BYTES},
    {AVERLIN_REQUEST_READ_PIO_PORT, VENDOR_IN, AVERLIN_ANSWER_BYTES},
    {AVERLIN_REQUEST_LOAD_WAVEFORM, VENDOR_OUT, AVERLIN_WAVEFORM_BYTES},
    {AVERLIN_REQUEST_STOP_GPIF, VENDOR_IN, AVERLIN_ANSWER_BYTES},
    {AVERLIN_REQUEST_SINGLE_WRITE, VENDOR_IN, 0},
    {TRIGGER_REQUEST(AVERLIN_GPIF_KIND_WRITE), VENDOR_IN, AVERLIN_ANSWER_BYTES},
    {TRIGGER_REQUEST(AVERLIN_GPIF_KIND_READ), VENDOR_IN, AVERLIN_ANSWER_BYTES},
    {AVERLIN_REQUEST_LOOPBACK, VENDOR_IN, AVERLIN_ANSWER_BYTES},
    {AVERLIN_REQUEST_FAST_INFO, VENDOR_IN, AVERLIN_ANSWER_BYTES},
    {AVERLIN_REQUEST_FAST_PROGRAM_BLOCK, VENDOR_IN, AVERLIN_ANSWER_BYTES},
    {AVERLIN_REQUEST_FAST_READ_BLOCK, VENDOR_IN, AVERLIN_ANSWER_BYTES},
};

static uint8_t known(uint8_t request) {
    uint8_t type = setup_byte(SETUP_REQUEST_TYPE);
    uint16_t length = setup_word(SETUP_LENGTH);
    uint8_t i;
    for (i = 0; i < sizeof(shapes) / sizeof(shapes[0]); ++i) {
        if (shapes[i].request == request) {
            return shapes[i].type == type && shapes[i].length == length;
        }
    }
    return 0;
}

static uint8_t port_index(void) {
    return setup_byte(SETUP_INDEX) & AVERLIN_PORT_MASK;
}

static enum ep0_result set_operating_mode(void) {
    averlin_firmware.mode_word = setup_word(SETUP_VALUE);
    gpif_set_interface(averlin_firmware.mode_word);
    ep0_send_word(averlin_firmware.mode_word);
    return EP0_ACK;
}

static enum ep0_result write_pio_port(void) {
    uint8_t port = port_index();
    uint8_t value = setup_byte(SETUP_VALUE);
    averlin_firmware.ports[port] = value;
    if (port == AVERLIN_PORT_TARGET) {
        FX2_SFR_WRITE(IOA, value);
    } else if (port == AVERLIN_PORT_GPIF) {
        gpif_set_idle_levels(value);
    }
    ep0_send_word(value);
    return EP0_ACK;
}

static enum ep0_result read_pio_port(void) {
    uint8_t port = port_index();
    if (port == AVERLIN_PORT_GPIF) {
        ep0_send_word(gpif_done() ? AVERLIN_PORT_GPIF_DONE : 0);
    } else {
        ep0_send_word(averlin_firmware.ports[port]);
    }
    return EP0_ACK;
}

static enum ep0_result load_waveform(void) {
    averlin_firmware.pending_request = AVERLIN_REQUEST_LOAD_WAVEFORM;
    averlin_firmware.pending_slot = setup_byte(SETUP_INDEX) & AVERLIN_SLOT_MASK;
    ep0_arm_out();
    return EP0_WAIT_OUT;
}

static enum ep0_result stop_gpif(void) {
    gpif_stop();
    averlin_firmware.read_tail_pending = 0;
    ep0_send_word(0);
    return EP0_ACK;
}

static enum ep0_result single_write(void) {
    fast_leave();
    averlin_firmware.read_tail_pending = 0;
    gpif_single_write(setup_word(SETUP_VALUE));
    return EP0_ACK;
}

static enum ep0_result trigger_gpif(uint8_t kind) {
    uint16_t low = setup_word(SETUP_VALUE);
    uint16_t high = setup_word(SETUP_INDEX);
    fast_leave();
    averlin_firmware.read_tail_pending = 0;
    if (kind == AVERLIN_GPIF_KIND_WRITE) {
        gpif_fifo_write(high, low);
    } else {
        averlin_firmware.read_tail_pending = gpif_fifo_read(high, low);
    }
    ep0_send_word(0);
    return EP0_ACK;
}

/* An EEPROM request's shape: 1 to 64 bytes, index 0; a write inside one page. */
static uint8_t eeprom_request_fits(void) {
    uint8_t type = setup_byte(SETUP_REQUEST_TYPE);
    uint16_t address = setup_word(SETUP_VALUE);
    uint16_t length = setup_word(SETUP_LENGTH);
    uint16_t in_page = address & (AVERLIN_EEPROM_PAGE_BYTES - 1);
    if ((type != VENDOR_IN && type != VENDOR_OUT) || setup_word(SETUP_INDEX) != 0 || length == 0 ||
        length > AVERLIN_EEPROM_MAX_TRANSFER) {
        return 0;
    }
    return type == VENDOR_IN || in_page + length <= AVERLIN_EEPROM_PAGE_BYTES;
}

static enum ep0_result eeprom_request(void) {
    uint8_t length = (uint8_t)setup_word(SETUP_LENGTH);
    if (!eeprom_request_fits()) {
        return EP0_STALL;
    }
    if (setup_byte(SETUP_REQUEST_TYPE) == VENDOR_OUT) {
        averlin_firmware.pending_request = AVERLIN_REQUEST_EEPROM;
        ep0_arm_out();
        return EP0_WAIT_OUT;
    }
    if (!eeprom_read_to_ep0(setup_word(SETUP_VALUE), length)) {
        return EP0_STALL;
    }
    return ep0_send(length);
}

/* The data stage of an EEPROM write: SETUPDAT still holds its request. */
static enum ep0_result eeprom_out_stage(void) {
    uint8_t length = FX2_READ(EP0BCL);
    if (length != setup_word(SETUP_LENGTH) ||
        !eeprom_write_from_ep0(setup_word(SETUP_VALUE), length)) {
        return EP0_STALL;
    }
    return EP0_ACK;
}

enum ep0_result vendor_request(void) {
    uint8_t request = setup_byte(SETUP_REQUEST);
    if (request == AVERLIN_REQUEST_MS_OS_DESCRIPTORS) {
        return ms_os_descriptor_set_request();
    }
    if (request == AVERLIN_REQUEST_EEPROM) {
        return eeprom_request();
    }
    if (request == AVERLIN_REQUEST_FAST_TABLES) {
        return setup_byte(SETUP_REQUEST_TYPE) == VENDOR_OUT ? fast_tables_request() : EP0_STALL;
    }
    if (!known(request)) {
        return EP0_STALL;
    }
    switch (request) {
        case AVERLIN_REQUEST_SET_OPERATING_MODE:
            return set_operating_mode();
        case AVERLIN_REQUEST_WRITE_PIO_PORT:
            return write_pio_port();
        case AVERLIN_REQUEST_READ_PIO_PORT:
            return read_pio_port();
        case AVERLIN_REQUEST_LOAD_WAVEFORM:
            return load_waveform();
        case AVERLIN_REQUEST_STOP_GPIF:
            return stop_gpif();
        case AVERLIN_REQUEST_SINGLE_WRITE:
            return single_write();
        case AVERLIN_REQUEST_LOOPBACK:
            return loopback_request();
        case AVERLIN_REQUEST_FAST_INFO:
            return fast_info();
        case AVERLIN_REQUEST_FAST_PROGRAM_BLOCK:
            return fast_block(0);
        case AVERLIN_REQUEST_FAST_READ_BLOCK:
            return fast_block(1);
        default:
            return trigger_gpif(request - AVERLIN_REQUEST_TRIGGER_GPIF);
    }
}

enum ep0_result vendor_out_stage(void) {
    if (averlin_firmware.pending_request == AVERLIN_REQUEST_EEPROM) {
        return eeprom_out_stage();
    }
    if (averlin_firmware.pending_request == AVERLIN_REQUEST_FAST_TABLES) {
        return fast_tables_stage();
    }
    if (averlin_firmware.pending_request != AVERLIN_REQUEST_LOAD_WAVEFORM ||
        FX2_READ(EP0BCL) != AVERLIN_WAVEFORM_BYTES) {
        return EP0_STALL;
    }
    gpif_load_waveform(averlin_firmware.pending_slot);
    return EP0_ACK;
}
