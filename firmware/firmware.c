#include "firmware.h"

#include "ep0.h"
#include "fx2_regs.h"
#include "gpif.h"
#include "standard_requests.h"
#include "vendor_requests.h"

AVERLIN_PER_THREAD struct averlin_firmware_state averlin_firmware;

/* Port A: PA1-PA3 driven, PA0 left an input. */
#define PORT_A_OUTPUTS (AVERLIN_PORT0_HOLD_SEND | AVERLIN_PORT0_RESET | AVERLIN_PORT0_POWER_OFF)

static void clear_state(void) {
    uint8_t i;
    averlin_firmware.mode_word = 0;
    for (i = 0; i < AVERLIN_PIO_PORTS; ++i) {
        averlin_firmware.ports[i] = 0;
    }
    averlin_firmware.configuration = 0;
    averlin_firmware.pending_request = AVERLIN_NO_DATA_STAGE;
    averlin_firmware.pending_slot = 0;
    averlin_firmware.read_tail_pending = 0;
    averlin_firmware.write_waiting = 0;
    averlin_firmware.fast.tables_filled = 0;
    averlin_firmware.fast.endpoints = 0;
}

/* Long enough for the host to see the board leave the bus: 0.18 s at 48 MHz (counted in s51). */
static void pause_disconnected(void) {
#if defined(__SDCC)
    volatile uint16_t outer;
    volatile uint8_t inner;
    for (outer = 0; outer < 1500; ++outer) {
        for (inner = 0; inner < 50; ++inner) {
        }
    }
#endif
}

/* Off the bus and back, now answering the control requests itself. */
static void renumerate(void) {
    FX2_WRITE(USBCS, USBCS_DISCON | USBCS_RENUM);
    pause_disconnected();
    FX2_WRITE(USBIRQ, 0xFF);
    FX2_WRITE(USBCS, USBCS_RENUM);
}

void averlin_firmware_init(void) {
    clear_state();
    FX2_WRITE(CPUCS, CPUCS_CLKSPD_48MHZ);
    /* The chip stays unpowered: PA3 high before port A drives anything. */
    FX2_WRITE(PORTACFG, 0);
    FX2_SFR_WRITE(IOA, AVERLIN_PORT0_POWER_OFF);
    FX2_SFR_WRITE(OEA, PORT_A_OUTPUTS);
    gpif_init();
    renumerate();
}

/* USB suspend, as the manual has it: whatever draws current switched off (the chip's supply, the
 * GPIF), then the CPU idles (PCON.0) with the resume interrupt enabled; with the bus suspended
 * the FX2 stops its oscillator until the host resumes the bus and that interrupt wakes the CPU.
 * The chip stays off: the host powers it again when it needs it. */
static void suspend(void) {
    gpif_stop();
    averlin_firmware.read_tail_pending = 0;
    averlin_firmware.ports[AVERLIN_PORT_TARGET] = AVERLIN_PORT0_POWER_OFF;
    FX2_SFR_WRITE(IOA, AVERLIN_PORT0_POWER_OFF);
    FX2_SFR_WRITE(EICON, (FX2_SFR_READ(EICON) | EICON_ERESI) & (uint8_t)~EICON_RESI);
    FX2_SFR_WRITE(IE, IE_EA);
    FX2_SFR_WRITE(PCON, FX2_SFR_READ(PCON) | PCON_IDLE);
    FX2_SFR_WRITE(IE, 0); /* resumed: the main loop polls again */
}

static void handle_setup(void) {
    uint8_t type = setup_byte(SETUP_REQUEST_TYPE) & REQUEST_TYPE_MASK;
    averlin_firmware.pending_request = AVERLIN_NO_DATA_STAGE;
    if (type == REQUEST_TYPE_STANDARD) {
        ep0_end(standard_request());
    } else if (type == REQUEST_TYPE_VENDOR) {
        ep0_end(vendor_request());
    } else {
        ep0_end(EP0_STALL);
    }
}

uint8_t averlin_firmware_poll(void) {
    uint8_t irq = FX2_READ(USBIRQ);
    uint8_t busy;
    if (irq & USBIRQ_URES) {
        FX2_WRITE(USBIRQ, USBIRQ_URES);
        standard_bus_reset();
        return 1;
    }
    if (irq & USBIRQ_SUSP) {
        FX2_WRITE(USBIRQ, USBIRQ_SUSP);
        suspend();
        return 1;
    }
    if (irq & USBIRQ_SUDAV) {
        FX2_WRITE(USBIRQ, USBIRQ_SUDAV | USBIRQ_SUTOK);
        handle_setup();
        return 1;
    }
    if (averlin_firmware.pending_request != AVERLIN_NO_DATA_STAGE) {
        /* As in ep0_wait_in_free: BUSY, then whether a new SETUP cleared it (EP0BCL is then not
         * this data stage's); the next pass takes that SETUP. */
        busy = FX2_READ(EP0CS) & EPCS_BUSY;
        if (ep0_new_setup()) {
            return 1;
        }
        if (!busy) {
            ep0_end(vendor_out_stage());
            averlin_firmware.pending_request = AVERLIN_NO_DATA_STAGE;
            return 1;
        }
    }
    if (gpif_start_waiting_write()) {
        return 1;
    }
    if (averlin_firmware.read_tail_pending && gpif_done()) {
        gpif_commit_read_tail();
        averlin_firmware.read_tail_pending = 0;
        return 1;
    }
    return 0;
}
