/* Microsoft OS 2.0 descriptors: the BOS that points Windows at the descriptor set, and the set
 * that binds WinUSB to the board with Averlin's device interface GUID, so that Windows 8.1 and
 * later need no driver step for a board running this firmware. */
#ifndef AVERLIN_FIRMWARE_MS_OS_DESCRIPTORS_H
#define AVERLIN_FIRMWARE_MS_OS_DESCRIPTORS_H

#include "ep0.h"

#define DESCRIPTOR_BOS 0x0F

/* GET_DESCRIPTOR for the BOS descriptor. */
enum ep0_result ms_os_send_bos(void);
/* The vendor request with AVERLIN_REQUEST_MS_OS_DESCRIPTORS: the descriptor set. */
enum ep0_result ms_os_descriptor_set_request(void);

#endif
