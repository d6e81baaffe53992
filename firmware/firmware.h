/* The firmware's two entry points and all of its RAM.
 *
 * On the chip, main() calls averlin_firmware_init() once and then averlin_firmware_poll() for
 * ever. A host that runs the firmware against a model of the FX2 does the same: init once per
 * reset of its board, then poll until it answers 0. All the firmware keeps between calls is
 * averlin_firmware (everything else lives in the FX2's registers), so a host that runs several
 * boards saves and restores that one struct around its calls; on a host each thread has its own,
 * so that boards run in threads of their own do not share it. */
#ifndef AVERLIN_FIRMWARE_FIRMWARE_H
#define AVERLIN_FIRMWARE_FIRMWARE_H

#include <stdint.h>

#include "protocol.h"

#define AVERLIN_PIO_PORTS 8
#define AVERLIN_NO_DATA_STAGE 0xFFu

/* The table area and, after it, a scratch vector (0u + keeps C++ from adding two enumerations). */
#define AVERLIN_FAST_AREA_BYTES (AVERLIN_FAST_TABLE_BYTES + 0u + AVERLIN_FAST_VECTOR_BYTES)

/* Fast mode (fast_mode.h): the host's tables and a block's bytes. */
struct averlin_fast_state {
    uint8_t tables[AVERLIN_FAST_AREA_BYTES];
    uint8_t tables_filled;                  /* bytes loaded from offset 0 on, without a gap */
    uint8_t endpoints;                      /* EP2 and EP6 serve the CPU (1) or the GPIF (0) */
    uint8_t data[AVERLIN_ISSP_BLOCK_BYTES]; /* the block's bytes, to write or read back */
};

struct averlin_firmware_state {
    uint16_t mode_word;               /* the last operating-mode request's value */
    uint8_t ports[AVERLIN_PIO_PORTS]; /* the last value written to each PIO port */
    uint8_t configuration;            /* 0 (address state) or 1 */
    uint8_t pending_request;          /* request whose OUT data stage is armed, or none */
    uint8_t pending_slot;             /* its waveform slot */
    uint8_t read_tail_pending;        /* a FIFO read ends in a short packet to commit */
    uint8_t write_waiting;            /* a FIFO write set up, to start once EP2 holds data */
    struct averlin_fast_state fast;
};

#if defined(__SDCC)
#define AVERLIN_PER_THREAD
#elif defined(__cplusplus)
#define AVERLIN_PER_THREAD thread_local
#else
#define AVERLIN_PER_THREAD _Thread_local
#endif

#ifdef __cplusplus
extern "C" {
#endif

extern AVERLIN_PER_THREAD struct averlin_firmware_state averlin_firmware;

/* From reset to the main loop: clocks, ports, endpoints, FIFOs and GPIF set up; the USB core
 * told that the firmware answers the control requests. */
void averlin_firmware_init(void);

/* One pass of the main loop: a new SETUP packet, a control OUT data stage that has arrived, a
 * FIFO write whose data has come, or a FIFO read that has ended. Returns 1 when it did something, 0
 * when it found nothing to do. */
uint8_t averlin_firmware_poll(void);

#ifdef __cplusplus
}
#endif

#endif
