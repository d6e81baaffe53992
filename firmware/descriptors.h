/* The USB descriptors: the data in descriptors.c, sent from EP0BUF in one packet each. */
#ifndef AVERLIN_FIRMWARE_DESCRIPTORS_H
#define AVERLIN_FIRMWARE_DESCRIPTORS_H

#include <stdint.h>

#include "ep0.h"

/* Answers GET_DESCRIPTOR for the descriptor type and index in wValue. */
enum ep0_result descriptors_send(void);

#endif
