/* The board's vendor requests (protocol.h), one small handler each. */
#ifndef AVERLIN_FIRMWARE_VENDOR_REQUESTS_H
#define AVERLIN_FIRMWARE_VENDOR_REQUESTS_H

#include "ep0.h"

enum ep0_result vendor_request(void);
/* Ends a request whose OUT data stage has arrived in EP0BUF. */
enum ep0_result vendor_out_stage(void);

#endif
