/* Fast mode: the board runs a block's ISSP sequence itself, from the tables the host loaded, with
 * the same bits through the same waveforms as the described mode's requests would send. */
#ifndef AVERLIN_FIRMWARE_FAST_MODE_H
#define AVERLIN_FIRMWARE_FAST_MODE_H

#include "ep0.h"

/* AVERLIN_REQUEST_FAST_INFO, and _PROGRAM_BLOCK (read 0) or _READ_BLOCK (read 1): each answers
 * its two bytes. */
enum ep0_result fast_info(void);
enum ep0_result fast_block(uint8_t read);
/* AVERLIN_REQUEST_FAST_TABLES: the request, and its data stage once it is in EP0BUF. */
enum ep0_result fast_tables_request(void);
enum ep0_result fast_tables_stage(void);
/* A described GPIF request gives both FIFOs back to the GPIF first. */
void fast_leave(void);

#endif
