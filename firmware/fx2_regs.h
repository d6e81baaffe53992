/* The EZ-USB FX2LP's registers, each at its address under the Technical Reference Manual's name,
 * and the only way the firmware reaches them.
 *
 * Every access goes through four macros:
 *
 *   FX2_READ(addr)           a byte of XDATA space: a register at 0xE400-0xE7FF, an endpoint
 *   FX2_WRITE(addr, value)   buffer (EP0BUF + i, EP2FIFOBUF + i, ...), the GPIF waveform memory
 *   FX2_SFR_READ(name)       a special function register declared below with FX2_SFR
 *   FX2_SFR_WRITE(name, value)
 *
 * Under SDCC (__SDCC defined) they are plain MOVX and SFR accesses. Any other compiler builds the
 * firmware for the host, where they call hooks that the host's model of the FX2 defines:
 *
 *   uint8_t fx2_model_read(uint16_t addr);              XDATA space
 *   void    fx2_model_write(uint16_t addr, uint8_t value);
 *   uint8_t fx2_model_read_sfr(uint8_t addr);           SFR space (0x80-0xFF)
 *   void    fx2_model_write_sfr(uint8_t addr, uint8_t value);
 *   void    fx2_model_sync_delay(void);                 FX2_SYNCDELAY()
 *
 * Each access is exactly one hook call, in program order; the firmware never caches a register.
 * FX2_SYNCDELAY() is the pause the manual asks for around writes of certain registers in
 * 0xE600-0xE6FF: three NOPs on the chip, a hook call on the host, so that a model can see it. */
#ifndef AVERLIN_FIRMWARE_FX2_REGS_H
#define AVERLIN_FIRMWARE_FX2_REGS_H

#include <stdint.h>

#if defined(__SDCC)

#define FX2_READ(addr) (*(volatile __xdata uint8_t*)(addr))
#define FX2_WRITE(addr, value) (*(volatile __xdata uint8_t*)(addr) = (uint8_t)(value))
#define FX2_SFR(name, addr) __sfr __at(addr) FX2_SFR_##name
#define FX2_SFR_READ(name) (FX2_SFR_##name)
#define FX2_SFR_WRITE(name, value) (FX2_SFR_##name = (uint8_t)(value))
#define FX2_SYNCDELAY() __asm__("nop\n\tnop\n\tnop")

#else

#ifdef __cplusplus
extern "C" {
#endif
uint8_t fx2_model_read(uint16_t addr);
void fx2_model_write(uint16_t addr, uint8_t value);
uint8_t fx2_model_read_sfr(uint8_t addr);
void fx2_model_write_sfr(uint8_t addr, uint8_t value);
void fx2_model_sync_delay(void);
#ifdef __cplusplus
}
#endif

#define FX2_READ(addr) fx2_model_read((uint16_t)(addr))
#define FX2_WRITE(addr, value) fx2_model_write((uint16_t)(addr), (uint8_t)(value))
#define FX2_SFR(name, addr) enum { FX2_SFR_##name = (addr) }
#define FX2_SFR_READ(name) fx2_model_read_sfr((uint8_t)FX2_SFR_##name)
#define FX2_SFR_WRITE(name, value) fx2_model_write_sfr((uint8_t)FX2_SFR_##name, (uint8_t)(value))
#define FX2_SYNCDELAY() fx2_model_sync_delay()

#endif

/* The two bytes of a 16-bit word. */
#define FX2_LOW(word) ((uint8_t)((word)&0xFFu))
#define FX2_HIGH(word) ((uint8_t)(((word) >> 8) & 0xFFu))

/* Constant data (descriptors, tables) in code memory on the chip. */
#if defined(__SDCC)
#define FX2_CODE __code
#else
#define FX2_CODE
#endif

/* --- XDATA: the 16 KB of RAM that is code memory too (the image loaded there) --- */
#define CODE_RAM 0x0000u

/* --- XDATA: GPIF waveform memory, four 32-byte descriptors --- */
#define WAVEDATA 0xE400u

/* --- XDATA: general configuration --- */
#define CPUCS 0xE600u
#define IFCONFIG 0xE601u
#define PINFLAGSAB 0xE602u
#define PINFLAGSCD 0xE603u
#define FIFORESET 0xE604u
#define BREAKPT 0xE605u
#define BPADDRH 0xE606u
#define BPADDRL 0xE607u
#define UART230 0xE608u
#define FIFOPINPOLAR 0xE609u
#define REVID 0xE60Au
#define REVCTL 0xE60Bu

/* --- XDATA: endpoint configuration --- */
#define EP1OUTCFG 0xE610u
#define EP1INCFG 0xE611u
#define EP2CFG 0xE612u
#define EP4CFG 0xE613u
#define EP6CFG 0xE614u
#define EP8CFG 0xE615u
#define EP2FIFOCFG 0xE618u
#define EP4FIFOCFG 0xE619u
#define EP6FIFOCFG 0xE61Au
#define EP8FIFOCFG 0xE61Bu
#define EP2AUTOINLENH 0xE620u
#define EP2AUTOINLENL 0xE621u
#define EP4AUTOINLENH 0xE622u
#define EP4AUTOINLENL 0xE623u
#define EP6AUTOINLENH 0xE624u
#define EP6AUTOINLENL 0xE625u
#define EP8AUTOINLENH 0xE626u
#define EP8AUTOINLENL 0xE627u
#define EP2FIFOPFH 0xE630u
#define EP2FIFOPFL 0xE631u
#define EP4FIFOPFH 0xE632u
#define EP4FIFOPFL 0xE633u
#define EP6FIFOPFH 0xE634u
#define EP6FIFOPFL 0xE635u
#define EP8FIFOPFH 0xE636u
#define EP8FIFOPFL 0xE637u
#define EP2ISOINPKTS 0xE640u
#define EP4ISOINPKTS 0xE641u
#define EP6ISOINPKTS 0xE642u
#define EP8ISOINPKTS 0xE643u
#define INPKTEND 0xE648u
#define OUTPKTEND 0xE649u

/* --- XDATA: interrupts --- */
#define EP2FIFOIE 0xE650u
#define EP2FIFOIRQ 0xE651u
#define EP4FIFOIE 0xE652u
#define EP4FIFOIRQ 0xE653u
#define EP6FIFOIE 0xE654u
#define EP6FIFOIRQ 0xE655u
#define EP8FIFOIE 0xE656u
#define EP8FIFOIRQ 0xE657u
#define IBNIE 0xE658u
#define IBNIRQ 0xE659u
#define NAKIE 0xE65Au
#define NAKIRQ 0xE65Bu
#define USBIE 0xE65Cu
#define USBIRQ 0xE65Du
#define EPIE 0xE65Eu
#define EPIRQ 0xE65Fu
#define GPIFIE 0xE660u
#define GPIFIRQ 0xE661u
#define USBERRIE 0xE662u
#define USBERRIRQ 0xE663u
#define ERRCNTLIM 0xE664u
#define CLRERRCNT 0xE665u
#define INT2IVEC 0xE666u
#define INT4IVEC 0xE667u
#define INTSETUP 0xE668u

/* --- XDATA: input/output --- */
#define PORTACFG 0xE670u
#define PORTCCFG 0xE671u
#define PORTECFG 0xE672u
#define I2CS 0xE678u
#define I2DAT 0xE679u
#define I2CTL 0xE67Au
#define XAUTODAT1 0xE67Bu
#define XAUTODAT2 0xE67Cu

/* --- XDATA: USB control --- */
#define USBCS 0xE680u
#define SUSPEND 0xE681u
#define WAKEUPCS 0xE682u
#define TOGCTL 0xE683u
#define USBFRAMEH 0xE684u
#define USBFRAMEL 0xE685u
#define MICROFRAME 0xE686u
#define FNADDR 0xE687u

/* --- XDATA: endpoints --- */
#define EP0BCH 0xE68Au
#define EP0BCL 0xE68Bu
#define EP1OUTBC 0xE68Du
#define EP1INBC 0xE68Fu
#define EP2BCH 0xE690u
#define EP2BCL 0xE691u
#define EP4BCH 0xE694u
#define EP4BCL 0xE695u
#define EP6BCH 0xE698u
#define EP6BCL 0xE699u
#define EP8BCH 0xE69Cu
#define EP8BCL 0xE69Du
#define EP0CS 0xE6A0u
#define EP1OUTCS 0xE6A1u
#define EP1INCS 0xE6A2u
#define EP2CS 0xE6A3u
#define EP4CS 0xE6A4u
#define EP6CS 0xE6A5u
#define EP8CS 0xE6A6u
#define EP2FIFOFLGS 0xE6A7u
#define EP4FIFOFLGS 0xE6A8u
#define EP6FIFOFLGS 0xE6A9u
#define EP8FIFOFLGS 0xE6AAu
#define EP2FIFOBCH 0xE6ABu
#define EP2FIFOBCL 0xE6ACu
#define EP4FIFOBCH 0xE6ADu
#define EP4FIFOBCL 0xE6AEu
#define EP6FIFOBCH 0xE6AFu
#define EP6FIFOBCL 0xE6B0u
#define EP8FIFOBCH 0xE6B1u
#define EP8FIFOBCL 0xE6B2u
#define SUDPTRH 0xE6B3u
#define SUDPTRL 0xE6B4u
#define SUDPTRCTL 0xE6B5u
#define SETUPDAT 0xE6B8u /* 8 bytes */

/* --- XDATA: GPIF --- */
#define GPIFWFSELECT 0xE6C0u
#define GPIFIDLECS 0xE6C1u
#define GPIFIDLECTL 0xE6C2u
#define GPIFCTLCFG 0xE6C3u
#define GPIFADRH 0xE6C4u
#define GPIFADRL 0xE6C5u
#define FLOWSTATE 0xE6C6u
#define FLOWLOGIC 0xE6C7u
#define FLOWEQ0CTL 0xE6C8u
#define FLOWEQ1CTL 0xE6C9u
#define FLOWHOLDOFF 0xE6CAu
#define FLOWSTB 0xE6CBu
#define FLOWSTBEDGE 0xE6CCu
#define FLOWSTBHPERIOD 0xE6CDu
#define GPIFTCB3 0xE6CEu
#define GPIFTCB2 0xE6CFu
#define GPIFTCB1 0xE6D0u
#define GPIFTCB0 0xE6D1u
#define EP2GPIFFLGSEL 0xE6D2u
#define EP2GPIFPFSTOP 0xE6D3u
#define EP2GPIFTRIG 0xE6D4u
#define EP4GPIFFLGSEL 0xE6DAu
#define EP4GPIFPFSTOP 0xE6DBu
#define EP4GPIFTRIG 0xE6DCu
#define EP6GPIFFLGSEL 0xE6E2u
#define EP6GPIFPFSTOP 0xE6E3u
#define EP6GPIFTRIG 0xE6E4u
#define EP8GPIFFLGSEL 0xE6EAu
#define EP8GPIFPFSTOP 0xE6EBu
#define EP8GPIFTRIG 0xE6ECu
#define XGPIFSGLDATH 0xE6F0u
#define XGPIFSGLDATLX 0xE6F1u
#define XGPIFSGLDATLNOX 0xE6F2u
#define GPIFREADYCFG 0xE6F3u
#define GPIFREADYSTAT 0xE6F4u
#define GPIFABORT 0xE6F5u

/* --- XDATA: endpoint buffers --- */
#define EP0BUF 0xE740u     /* 64 bytes */
#define EP1OUTBUF 0xE780u  /* 64 bytes */
#define EP1INBUF 0xE7C0u   /* 64 bytes */
#define EP2FIFOBUF 0xF000u /* 1024 bytes */
#define EP4FIFOBUF 0xF400u
#define EP6FIFOBUF 0xF800u
#define EP8FIFOBUF 0xFC00u

/* --- SFR space --- */
FX2_SFR(IOA, 0x80);
FX2_SFR(DPS, 0x86);
FX2_SFR(PCON, 0x87);
FX2_SFR(CKCON, 0x8E);
FX2_SFR(IOB, 0x90);
FX2_SFR(EXIF, 0x91);
#define MPAGE_ADDRESS 0x92 /* also SDCC's _XPAGE: main.c */
FX2_SFR(MPAGE, MPAGE_ADDRESS);
FX2_SFR(IOC, 0xA0);
FX2_SFR(INT2CLR, 0xA1);
FX2_SFR(INT4CLR, 0xA2);
FX2_SFR(IE, 0xA8);
FX2_SFR(EP2468STAT, 0xAA);
FX2_SFR(EP24FIFOFLGS, 0xAB);
FX2_SFR(EP68FIFOFLGS, 0xAC);
FX2_SFR(AUTOPTRSETUP, 0xAF);
FX2_SFR(IOD, 0xB0);
FX2_SFR(IOE, 0xB1);
FX2_SFR(OEA, 0xB2);
FX2_SFR(OEB, 0xB3);
FX2_SFR(OEC, 0xB4);
FX2_SFR(OED, 0xB5);
FX2_SFR(OEE, 0xB6);
FX2_SFR(EP01STAT, 0xBA);
FX2_SFR(GPIFTRIG, 0xBB);
FX2_SFR(GPIFSGLDATH, 0xBD);
FX2_SFR(GPIFSGLDATLX, 0xBE);
FX2_SFR(GPIFSGLDATLNOX, 0xBF);
FX2_SFR(EICON, 0xD8);
FX2_SFR(EIE, 0xE8);

/* --- Bits --- */
/* CPUCS */
#define CPUCS_CLKSPD_48MHZ 0x10u
/* IFCONFIG */
#define IFCONFIG_IFCLKSRC 0x80u /* internal IFCLK */
#define IFCONFIG_3048MHZ 0x40u  /* 48 MHz rather than 30 MHz */
#define IFCONFIG_IFCLKOE 0x20u
#define IFCONFIG_IFCLKPOL 0x10u
#define IFCONFIG_ASYNC 0x08u
#define IFCONFIG_GSTATE 0x04u
#define IFCONFIG_IFCFG_GPIF 0x02u
/* REVCTL */
#define REVCTL_ENH_PKT 0x01u
#define REVCTL_DYN_OUT 0x02u
/* FIFORESET, INPKTEND, OUTPKTEND */
#define FIFORESET_NAKALL 0x80u
#define OUTPKTEND_SKIP 0x80u
#define INPKTEND_SKIP 0x80u
/* EPxCFG */
#define EPCFG_VALID 0x80u
#define EPCFG_DIR_IN 0x40u
#define EPCFG_TYPE_BULK 0x20u
#define EPCFG_TYPE_INTERRUPT 0x30u
#define EPCFG_SIZE_1024 0x08u
#define EPCFG_BUF_DOUBLE 0x02u
/* EPxFIFOCFG */
#define EPFIFOCFG_AUTOOUT 0x10u
#define EPFIFOCFG_AUTOIN 0x08u
#define EPFIFOCFG_ZEROLENIN 0x04u
#define EPFIFOCFG_WORDWIDE 0x01u
/* USBIRQ */
#define USBIRQ_SUDAV 0x01u
#define USBIRQ_SOF 0x02u
#define USBIRQ_SUTOK 0x04u
#define USBIRQ_SUSP 0x08u
#define USBIRQ_URES 0x10u
#define USBIRQ_HSGRANT 0x20u
/* USBCS */
#define USBCS_HSM 0x80u
#define USBCS_DISCON 0x08u
#define USBCS_NOSYNSOF 0x04u
#define USBCS_RENUM 0x02u
/* TOGCTL */
#define TOGCTL_R 0x20u
#define TOGCTL_IO 0x10u
/* EP0CS and EPxCS */
#define EPCS_HSNAK 0x80u
#define EPCS_FULL 0x08u
#define EPCS_EMPTY 0x04u
#define EPCS_BUSY 0x02u
#define EPCS_STALL 0x01u
/* GPIFTRIG */
#define GPIFTRIG_DONE 0x80u
#define GPIFTRIG_RW_READ 0x04u
#define GPIFTRIG_EP2 0x00u
#define GPIFTRIG_EP6 0x02u
/* I2CS */
#define I2CS_START 0x80u
#define I2CS_STOP 0x40u
#define I2CS_LASTRD 0x20u
#define I2CS_BERR 0x04u
#define I2CS_ACK 0x02u
#define I2CS_DONE 0x01u
/* PCON, IE, EICON */
#define PCON_IDLE 0x01u
#define IE_EA 0x80u
#define EICON_ERESI 0x20u /* the resume interrupt enabled */
#define EICON_RESI 0x10u  /* the resume interrupt's flag */
/* GPIFIDLECS */
#define GPIFIDLECS_DONE 0x80u

#endif
