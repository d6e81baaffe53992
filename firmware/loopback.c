#include "loopback.h"

#include "fx2_regs.h"
#include "gpif.h"
#include "protocol.h"

#define EP2_NUMBER 0x02 /* as OUTPKTEND takes it */

/* The GPIF idle and both FIFOs empty, so that the next packet on EP2 is the host's own. */
static void arm(void) {
    gpif_stop();
    gpif_fifos_to_cpu(1);
    ep0_send_word(0);
}

/* EP2's packet, when one came, copied into EP6 and committed; EP2's buffer goes back to the
 * host. Then both FIFOs serve the GPIF again. */
static void give_back(void) {
    uint16_t length = 0;
    uint16_t i;
    if (!(FX2_READ(EP2CS) & EPCS_EMPTY)) {
        length = (uint16_t)((FX2_READ(EP2BCH) << 8) | FX2_READ(EP2BCL));
        for (i = 0; i < length; ++i) {
            FX2_WRITE(EP6FIFOBUF + i, FX2_READ(EP2FIFOBUF + i));
        }
        write_synced(EP6BCH, FX2_HIGH(length));
        write_synced(EP6BCL, FX2_LOW(length));
        write_synced(OUTPKTEND, OUTPKTEND_SKIP | EP2_NUMBER);
    }
    gpif_fifos_to_cpu(0);
    ep0_send_word(length);
}

enum ep0_result loopback_request(void) {
    uint16_t step = setup_word(SETUP_INDEX);
    if (step == AVERLIN_LOOPBACK_ARM) {
        arm();
    } else if (step == AVERLIN_LOOPBACK_RETURN) {
        give_back();
    } else {
        return EP0_STALL;
    }
    return EP0_ACK;
}
