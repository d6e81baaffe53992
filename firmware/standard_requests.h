/* The USB standard requests a host needs: descriptors, configuration, interface, status and the
 * endpoints' halt feature. SET_ADDRESS is the USB core's own. */
#ifndef AVERLIN_FIRMWARE_STANDARD_REQUESTS_H
#define AVERLIN_FIRMWARE_STANDARD_REQUESTS_H

#include "ep0.h"

enum ep0_result standard_request(void);
/* A bus reset: back to the address state. */
void standard_bus_reset(void);

#endif
