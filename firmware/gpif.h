/* The endpoints' FIFOs and the GPIF between them and the chip's two wires. */
#ifndef AVERLIN_FIRMWARE_GPIF_H
#define AVERLIN_FIRMWARE_GPIF_H

#include <stdint.h>

/* A register write followed by the synchronisation delay the manual asks for after it. */
void write_synced(uint16_t addr, uint8_t value);
/* Endpoints, FIFOs and GPIF as the board needs them, the GPIF idle. */
void gpif_init(void);
/* IFCONFIG from the operating-mode word (the table in README.md). */
void gpif_set_interface(uint16_t mode_word);
/* CTL0-CTL5 while no waveform runs. */
void gpif_set_idle_levels(uint8_t levels);
/* The 32 bytes in EP0BUF into the waveform memory of `slot`. */
void gpif_load_waveform(uint8_t slot);

/* Starts a FIFO transfer of words_high:words_low 16-bit words: a write takes them from EP2, a
 * read puts them on EP6. A write starts only once EP2 holds a packet (gpif_start_waiting_write),
 * so that the GPIF never begins on an empty FIFO; the host sends the data after the request.
 * gpif_fifo_read returns 1 when the read ends in a short packet that gpif_commit_read_tail()
 * must commit once the GPIF is done. */
void gpif_fifo_write(uint16_t words_high, uint16_t words_low);
/* Starts the FIFO write set up before once EP2 holds a packet; 1 when it did. */
uint8_t gpif_start_waiting_write(void);
uint8_t gpif_fifo_read(uint16_t words_high, uint16_t words_low);
void gpif_commit_read_tail(void);
/* One single write of a 16-bit word (waveform slot 3). */
void gpif_single_write(uint16_t word);
/* EP2's packets and EP6's taken by the CPU (1) or passed to and from the GPIF (0). */
void gpif_fifos_to_cpu(uint8_t to_cpu);
/* Aborts the GPIF and empties both FIFOs, which then serve the GPIF (the described mode). */
void gpif_stop(void);
/* Aborts the GPIF and empties both FIFOs, which then serve the CPU (fast mode, fast_mode.h);
 * `armed` of EP2's buffers are armed for the host, the others the CPU's. */
void gpif_fast_endpoints(uint8_t armed);
/* Starts a FIFO transfer of `words` on an idle GPIF: `trigger` is GPIFTRIG's value. */
void gpif_trigger(uint8_t trigger, uint16_t words);

/* No transfer runs or waits for its data. */
uint8_t gpif_done(void);

#endif
