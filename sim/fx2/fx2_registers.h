#pragma once

// The FX2LP's registers that the model gives a meaning, at their addresses in the Technical
// Reference Manual's register map. The model keeps its own list on purpose: a wrong address in
// the firmware's header then shows as a register the model does not know, not as agreement.

#include <cstdint>

namespace fx2 {

// XDATA space.
inline constexpr std::uint16_t kWaveData = 0xE400;  // four descriptors of 32 bytes
inline constexpr std::uint16_t kWaveDataBytes = 128;
inline constexpr std::uint16_t kCpucs = 0xE600;
inline constexpr std::uint16_t kIfconfig = 0xE601;
inline constexpr std::uint16_t kFifoReset = 0xE604;
inline constexpr std::uint16_t kRevctl = 0xE60B;
inline constexpr std::uint16_t kEp2Cfg = 0xE612;
inline constexpr std::uint16_t kEp4Cfg = 0xE613;
inline constexpr std::uint16_t kEp6Cfg = 0xE614;
inline constexpr std::uint16_t kEp8Cfg = 0xE615;
inline constexpr std::uint16_t kEp2FifoCfg = 0xE618;  // EP4, EP6, EP8 follow
inline constexpr std::uint16_t kEp6FifoCfg = 0xE61A;
inline constexpr std::uint16_t kEp8FifoCfg = 0xE61B;
inline constexpr std::uint16_t kEp6AutoInLenH = 0xE624;
inline constexpr std::uint16_t kEp6AutoInLenL = 0xE625;
inline constexpr std::uint16_t kInPktEnd = 0xE648;
inline constexpr std::uint16_t kOutPktEnd = 0xE649;
inline constexpr std::uint16_t kUsbIrq = 0xE65D;
inline constexpr std::uint16_t kI2cs = 0xE678;
inline constexpr std::uint16_t kI2dat = 0xE679;
inline constexpr std::uint16_t kI2ctl = 0xE67A;
inline constexpr std::uint16_t kUsbCs = 0xE680;
inline constexpr std::uint16_t kTogCtl = 0xE683;
inline constexpr std::uint16_t kEp0Bch = 0xE68A;
inline constexpr std::uint16_t kEp0Bcl = 0xE68B;
inline constexpr std::uint16_t kEp2Bch = 0xE690;
inline constexpr std::uint16_t kEp2Bcl = 0xE691;
inline constexpr std::uint16_t kEp6Bch = 0xE698;
inline constexpr std::uint16_t kEp6Bcl = 0xE699;
inline constexpr std::uint16_t kEp0Cs = 0xE6A0;
inline constexpr std::uint16_t kEp2Cs = 0xE6A3;
inline constexpr std::uint16_t kEp6Cs = 0xE6A5;
inline constexpr std::uint16_t kSudPtrH = 0xE6B3;
inline constexpr std::uint16_t kSudPtrL = 0xE6B4;
inline constexpr std::uint16_t kSetupDat = 0xE6B8;  // 8 bytes
inline constexpr std::uint16_t kGpifWfSelect = 0xE6C0;
inline constexpr std::uint16_t kGpifIdleCs = 0xE6C1;
inline constexpr std::uint16_t kGpifIdleCtl = 0xE6C2;
inline constexpr std::uint16_t kGpifTcb3 = 0xE6CE;  // to GPIFTCB0 at 0xE6D1
inline constexpr std::uint16_t kGpifTcb0 = 0xE6D1;
inline constexpr std::uint16_t kXGpifSglDatH = 0xE6F0;
inline constexpr std::uint16_t kXGpifSglDatLx = 0xE6F1;
inline constexpr std::uint16_t kGpifAbort = 0xE6F5;
inline constexpr std::uint16_t kEp0Buf = 0xE740;  // 64 bytes
inline constexpr std::uint16_t kEp0BufBytes = 64;

// The registers the Technical Reference Manual (Synchronization Delay) names: between a write in
// 0xE600-0xE6FF and a write of one of them, and between a write of one of them and a read in
// 0xE600-0xE6FF, the CPU must pause for the FIFO and GPIF clock to catch up.
inline constexpr std::uint16_t kSyncRangeFirst = 0xE600;
inline constexpr std::uint16_t kSyncRangeLast = 0xE6FF;
inline constexpr std::uint16_t kSyncDelayed[] = {
    0xE602, 0xE603,                  // PINFLAGSAB, PINFLAGSCD
    0xE604,                          // FIFORESET
    0xE609,                          // FIFOPINPOLAR
    0xE60B,                          // REVCTL
    0xE618, 0xE619, 0xE61A, 0xE61B,  // EPxFIFOCFG
    0xE620, 0xE621, 0xE622, 0xE623,  // EPxAUTOINLENH:L
    0xE624, 0xE625, 0xE626, 0xE627,  //
    0xE630, 0xE631, 0xE632, 0xE633,  // EPxFIFOPFH:L
    0xE634, 0xE635, 0xE636, 0xE637,  //
    0xE648, 0xE649,                  // INPKTEND, OUTPKTEND
    0xE650, 0xE651, 0xE652, 0xE653,  // EPxFIFOIE, EPxFIFOIRQ
    0xE654, 0xE655, 0xE656, 0xE657,  //
    0xE660, 0xE661,                  // GPIFIE, GPIFIRQ
    0xE67D, 0xE67E,                  // UDMACRCH:L
    0xE68A, 0xE68B,                  // EP0BCH:L
    0xE690, 0xE691, 0xE694, 0xE695,  // EPxBCH:L
    0xE698, 0xE699, 0xE69C, 0xE69D,  //
    0xE6C4, 0xE6C5,                  // GPIFADRH:L
    0xE6CE, 0xE6CF, 0xE6D0, 0xE6D1,  // GPIFTCB3..0
    0xE6D2, 0xE6DA, 0xE6E2, 0xE6EA,  // EPxGPIFFLGSEL
    0xE6D4, 0xE6DC, 0xE6E4, 0xE6EC,  // EPxGPIFTRIG
    0xE6F0, 0xE6F1, 0xE6F2,          // XGPIFSGLDATH, XGPIFSGLDATLX, XGPIFSGLDATLNOX
};

// The 16 KB of RAM that is code and data memory at once, where the image is loaded.
inline constexpr std::uint16_t kCodeRamBytes = 0x4000;

// The register block from 0xE400 to 0xE7FF and the FIFO buffers from 0xF000 to 0xFFFF.
inline constexpr std::uint16_t kRegistersFirst = 0xE400;
inline constexpr std::uint16_t kRegistersEnd = 0xE800;
inline constexpr std::uint32_t kFifoBuffersFirst = 0xF000;
inline constexpr std::uint32_t kFifoBuffersEnd = 0x10000;
// The CPU's window on an endpoint's current packet (EP2FIFOBUF, EP6FIFOBUF), 1024 bytes each.
inline constexpr std::uint16_t kEp2FifoBuf = 0xF000;
inline constexpr std::uint16_t kEp6FifoBuf = 0xF800;
inline constexpr std::uint16_t kFifoBufBytes = 0x400;

// SFR space.
inline constexpr std::uint8_t kSfrIoa = 0x80;
inline constexpr std::uint8_t kSfrOea = 0xB2;
inline constexpr std::uint8_t kSfrGpifTrig = 0xBB;
inline constexpr std::uint8_t kSfrPcon = 0x87;
inline constexpr std::uint8_t kSfrIe = 0xA8;
inline constexpr std::uint8_t kSfrEicon = 0xD8;
inline constexpr std::uint8_t kPconIdle = 0x01;
inline constexpr std::uint8_t kIeEa = 0x80;
inline constexpr std::uint8_t kEiconEresi = 0x20;

// Bits.
inline constexpr std::uint8_t kIfconfigInternalClock = 0x80;
inline constexpr std::uint8_t kIfconfig48MHz = 0x40;
inline constexpr std::uint8_t kIfconfigModeMask = 0x03;
inline constexpr std::uint8_t kIfconfigGpifMaster = 0x02;
inline constexpr std::uint8_t kRevctlDynOut = 0x02;
inline constexpr std::uint8_t kFifoResetNakAll = 0x80;
inline constexpr std::uint8_t kEndpointNumber = 0x0F;  // FIFORESET, INPKTEND, OUTPKTEND
inline constexpr std::uint8_t kPktEndSkip = 0x80;
inline constexpr std::uint8_t kEpCfgValid = 0x80;
inline constexpr std::uint8_t kEpCfgIn = 0x40;
inline constexpr std::uint8_t kEpCfgTypeMask = 0x30;
inline constexpr std::uint8_t kEpCfgBulk = 0x20;
inline constexpr std::uint8_t kEpCfgBufferMask = 0x03;  // 00 quad, 10 double, 11 triple
inline constexpr std::uint8_t kFifoCfgAutoOut = 0x10;
inline constexpr std::uint8_t kFifoCfgAutoIn = 0x08;
inline constexpr std::uint8_t kFifoCfgWordWide = 0x01;
inline constexpr std::uint8_t kUsbIrqSudav = 0x01;
inline constexpr std::uint8_t kUsbIrqSutok = 0x04;
inline constexpr std::uint8_t kUsbIrqSuspend = 0x08;
inline constexpr std::uint8_t kUsbIrqBusReset = 0x10;
inline constexpr std::uint8_t kUsbCsHighSpeed = 0x80;
inline constexpr std::uint8_t kUsbCsRenum = 0x02;
inline constexpr std::uint8_t kEpCsHsnak = 0x80;
inline constexpr std::uint8_t kEpCsBusy = 0x02;
inline constexpr std::uint8_t kEpCsStall = 0x01;
inline constexpr std::uint8_t kI2csStart = 0x80;
inline constexpr std::uint8_t kI2csStop = 0x40;
inline constexpr std::uint8_t kI2csLastRd = 0x20;
inline constexpr std::uint8_t kI2csAck = 0x02;
inline constexpr std::uint8_t kI2csDone = 0x01;
inline constexpr std::uint8_t kCpucsReset = 0x01;
inline constexpr std::uint8_t kGpifTrigDone = 0x80;
inline constexpr std::uint8_t kGpifTrigRead = 0x04;
inline constexpr std::uint8_t kGpifTrigEndpointMask = 0x03;  // EP2, EP4, EP6, EP8
inline constexpr std::uint8_t kGpifTrigEp2 = 0x00;
inline constexpr std::uint8_t kGpifTrigEp6 = 0x02;

}  // namespace fx2
