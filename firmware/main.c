/* The chip's entry: the polled main loop. Not part of the host build. */
#include "firmware.h"

void main(void) {
    averlin_firmware_init();
    for (;;) {
        averlin_firmware_poll();
    }
}
