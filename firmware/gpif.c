#include "gpif.h"

#include "firmware.h"
#include "fx2_regs.h"
#include "protocol.h"

/* GPIFWFSELECT: which slot runs for which transfer (single write, single read, FIFO write, FIFO
 * read from bit 7 down). */
#define WAVEFORM_SELECTION                                                \
    ((AVERLIN_SLOT_SINGLE_WRITE << 6) | (AVERLIN_SLOT_SINGLE_READ << 4) | \
     (AVERLIN_SLOT_FIFO_WRITE << 2) | AVERLIN_SLOT_FIFO_READ)

#define EP2_FIFO_MANUAL EPFIFOCFG_WORDWIDE
#define EP2_FIFO_AUTO (EPFIFOCFG_AUTOOUT | EPFIFOCFG_WORDWIDE)
#define EP6_FIFO_MANUAL EPFIFOCFG_WORDWIDE
#define EP6_FIFO_AUTO (EPFIFOCFG_AUTOIN | EPFIFOCFG_WORDWIDE)
#define READ_PACKET_BYTES 24 /* a read of 12 words, as the host makes them */
#define EP2_BUFFERS 2
#define EP2_NUMBER 0x02 /* endpoint numbers, as FIFORESET, OUTPKTEND and INPKTEND take them */
#define EP6_NUMBER 0x06
#define CTL_LEVELS 0x3Fu
#define ABORT_ALL 0xFF

void write_synced(uint16_t addr, uint8_t value) {
    FX2_WRITE(addr, value);
    FX2_SYNCDELAY();
}

/* Both FIFOs emptied and `armed` of EP2's buffers armed for the host (with DYN_OUT the reset
 * leaves them to the CPU). For the GPIF (to_cpu 0) both FIFOs then pass their packets on by
 * themselves; for the CPU (fast mode) both stay manual. */
static void fifos_reset(uint8_t to_cpu, uint8_t armed) {
    uint8_t i;
    write_synced(EP2FIFOCFG, EP2_FIFO_MANUAL);
    /* NAKALL first and held through each endpoint's reset, so that no host packet meets a FIFO
     * half reset. */
    write_synced(FIFORESET, FIFORESET_NAKALL);
    write_synced(FIFORESET, FIFORESET_NAKALL | EP2_NUMBER);
    write_synced(FIFORESET, FIFORESET_NAKALL | EP6_NUMBER);
    write_synced(FIFORESET, 0x00);
    for (i = 0; i < armed; ++i) {
        write_synced(OUTPKTEND, OUTPKTEND_SKIP | EP2_NUMBER);
    }
    averlin_firmware.fast.endpoints = to_cpu;
    gpif_fifos_to_cpu(to_cpu);
}

static uint16_t fifo_packet_bytes(void) {
    return (FX2_READ(USBCS) & USBCS_HSM) ? 512 : 64;
}

static void set_read_packet(uint16_t bytes) {
    write_synced(EP6AUTOINLENH, FX2_HIGH(bytes));
    write_synced(EP6AUTOINLENL, FX2_LOW(bytes));
}

void gpif_set_interface(uint16_t mode_word) {
    uint8_t value = IFCONFIG_IFCLKSRC | IFCONFIG_IFCFG_GPIF;
    if (mode_word & AVERLIN_MODE_IFCLK_48MHZ) {
        value |= IFCONFIG_3048MHZ;
    }
    if (mode_word & AVERLIN_MODE_IFCLK_OUT) {
        value |= IFCONFIG_IFCLKOE;
    }
    if (mode_word & AVERLIN_MODE_IFCLK_INVERTED) {
        value |= IFCONFIG_IFCLKPOL;
    }
    if (mode_word & AVERLIN_MODE_ASYNCHRONOUS) {
        value |= IFCONFIG_ASYNC;
    }
    write_synced(IFCONFIG, value);
}

void gpif_init(void) {
    /* The set-up before any mode request: the value that the start-up's mode word also gives. */
    gpif_set_interface(AVERLIN_MODE_IFCLK_48MHZ | AVERLIN_MODE_ASYNCHRONOUS);
    write_synced(REVCTL, REVCTL_DYN_OUT | REVCTL_ENH_PKT);

    write_synced(EP1OUTCFG, EPCFG_VALID | EPCFG_TYPE_INTERRUPT);
    write_synced(EP1INCFG, EPCFG_VALID | EPCFG_TYPE_INTERRUPT);
    write_synced(EP2CFG, EPCFG_VALID | EPCFG_TYPE_BULK | EPCFG_BUF_DOUBLE);
    write_synced(EP4CFG, 0);
    write_synced(EP6CFG, EPCFG_VALID | EPCFG_DIR_IN | EPCFG_TYPE_BULK | EPCFG_BUF_DOUBLE);
    write_synced(EP8CFG, 0);
    fifos_reset(0, EP2_BUFFERS);
    set_read_packet(READ_PACKET_BYTES);

    FX2_WRITE(GPIFABORT, ABORT_ALL);
    FX2_WRITE(GPIFWFSELECT, WAVEFORM_SELECTION);
    FX2_WRITE(GPIFCTLCFG, 0x00);      /* CTL0-CTL5 CMOS outputs */
    FX2_WRITE(GPIFIDLECS, 0x00);      /* the data bus released while idle */
    FX2_WRITE(GPIFIDLECTL, 0x00);     /* the chip's clock low */
    write_synced(GPIFREADYCFG, 0x00); /* RDY0/RDY1 asynchronous: through the synchroniser */
    write_synced(GPIFADRH, 0);
    write_synced(GPIFADRL, 0);
    write_synced(FLOWSTATE, 0);
    write_synced(EP2GPIFFLGSEL, 0);
    write_synced(EP2GPIFPFSTOP, 0);
    write_synced(EP6GPIFFLGSEL, 0);
    FX2_WRITE(EP6GPIFPFSTOP, 0);
}

void gpif_set_idle_levels(uint8_t levels) {
    FX2_WRITE(GPIFIDLECTL, levels & CTL_LEVELS);
}

void gpif_load_waveform(uint8_t slot) {
    uint16_t base = (uint16_t)(WAVEDATA + (slot & AVERLIN_SLOT_MASK) * AVERLIN_WAVEFORM_BYTES);
    uint8_t i;
    for (i = 0; i < AVERLIN_WAVEFORM_BYTES; ++i) {
        FX2_WRITE(base + i, FX2_READ(EP0BUF + i));
    }
}

static uint8_t gpif_idle(void) {
    return (FX2_SFR_READ(GPIFTRIG) & GPIFTRIG_DONE) != 0;
}

uint8_t gpif_done(void) {
    return !averlin_firmware.write_waiting && gpif_idle();
}

/* A new transfer replaces a running one, or one that waits for its data. */
static void make_idle(void) {
    averlin_firmware.write_waiting = 0;
    if (!gpif_idle()) {
        write_synced(GPIFABORT, ABORT_ALL); /* the transaction count is written next */
    }
}

static void set_count(uint16_t words_high, uint16_t words_low) {
    write_synced(GPIFTCB3, FX2_HIGH(words_high));
    write_synced(GPIFTCB2, FX2_LOW(words_high));
    write_synced(GPIFTCB1, FX2_HIGH(words_low));
    write_synced(GPIFTCB0, FX2_LOW(words_low));
}

void gpif_fifo_write(uint16_t words_high, uint16_t words_low) {
    make_idle();
    if (words_high == 0 && words_low == 0) {
        return;
    }
    set_count(words_high, words_low);
    averlin_firmware.write_waiting = 1;
}

uint8_t gpif_start_waiting_write(void) {
    if (!averlin_firmware.write_waiting || (FX2_READ(EP2CS) & EPCS_EMPTY)) {
        return 0;
    }
    averlin_firmware.write_waiting = 0;
    FX2_SFR_WRITE(GPIFTRIG, GPIFTRIG_EP2);
    return 1;
}

uint8_t gpif_fifo_read(uint16_t words_high, uint16_t words_low) {
    uint16_t packet = fifo_packet_bytes();
    uint16_t packet_words = packet / 2;
    uint8_t whole = words_high != 0 || words_low >= packet_words;
    make_idle();
    if (words_high == 0 && words_low == 0) {
        return 0;
    }
    set_count(words_high, words_low);
    /* Each full packet commits itself; what is left of the last one waits for INPKTEND. */
    set_read_packet(whole ? packet : (uint16_t)(2 * words_low));
    FX2_SFR_WRITE(GPIFTRIG, GPIFTRIG_RW_READ | GPIFTRIG_EP6);
    return whole && (words_low % packet_words) != 0;
}

void gpif_commit_read_tail(void) {
    write_synced(INPKTEND, EP6_NUMBER);
}

void gpif_single_write(uint16_t word) {
    make_idle();
    write_synced(XGPIFSGLDATH, FX2_HIGH(word));
    write_synced(XGPIFSGLDATLX, FX2_LOW(word)); /* starts the transfer */
}

void gpif_fifos_to_cpu(uint8_t to_cpu) {
    write_synced(EP2FIFOCFG, to_cpu ? EP2_FIFO_MANUAL : EP2_FIFO_AUTO);
    write_synced(EP6FIFOCFG, to_cpu ? EP6_FIFO_MANUAL : EP6_FIFO_AUTO);
}

void gpif_stop(void) {
    averlin_firmware.write_waiting = 0;
    write_synced(GPIFABORT, ABORT_ALL); /* EP2FIFOCFG is written next */
    fifos_reset(0, EP2_BUFFERS);
}

void gpif_fast_endpoints(uint8_t armed) {
    averlin_firmware.write_waiting = 0;
    write_synced(GPIFABORT, ABORT_ALL);
    fifos_reset(1, armed);
}

void gpif_trigger(uint8_t trigger, uint16_t words) {
    set_count(0, words);
    FX2_SFR_WRITE(GPIFTRIG, trigger);
}
