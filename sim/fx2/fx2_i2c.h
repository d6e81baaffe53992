#pragma once

#include <cstdint>

class I2cEeprom;

// The FX2's I2C bus master as the firmware reaches it through I2CS, I2DAT and I2CTL, with the
// board's boot EEPROM the one device on the bus.
//
// I2CS: START (bit 7) makes the next write of I2DAT a START and address byte; STOP (bit 6) sends
// STOP after the byte on the bus (in a read: after the next read of I2DAT, which hands over the
// last byte) and reads 1 until it is sent; LASTRD (bit 5) leaves the next byte read
// unacknowledged; ACK (bit 1) is the last byte's acknowledge; DONE (bit 0) is set when a byte
// has gone over the bus and cleared by the next access of I2DAT. A byte takes two reads of I2CS:
// the first still shows DONE clear. Writing I2DAT sends a byte; reading it hands over the byte
// received and, while addressed for reading and STOP is not set, clocks in the next one (the
// first read after the address byte only starts the clocking).
//
// An access that would garble the bus on the chip (I2DAT or a START while a byte is still on the
// bus, a START before the last STOP is out, a read clocked past an unacknowledged byte) is a
// complaint; the model then goes on as well as it can. So is a read ended other than as the
// manual says (LASTRD before the next-to-last byte is read, STOP before the last): a STOP while
// the byte waiting in I2DAT was acknowledged, whether LASTRD never came (the device then holds
// the bus for a byte more) or comes a byte late for this STOP; and a read of I2DAT with no byte
// received to hand over, as after the last.
class Fx2I2c {
public:
    explicit Fx2I2c(I2cEeprom& eeprom) : eeprom_(eeprom) {}

    std::uint8_t ReadStatus();
    void WriteStatus(std::uint8_t value);
    std::uint8_t ReadData();
    void WriteData(std::uint8_t value);

    std::uint32_t Complaints() const { return complaints_; }

private:
    void ByteOnTheBus(bool acknowledged);
    bool ByteInFlight() const { return inFlightReads_ > 0; }
    void SendStop();

    I2cEeprom& eeprom_;
    bool startNext_ = false;
    bool busHeld_ = false;
    bool reading_ = false;
    bool unread_ = false;       // a byte received that I2DAT has not handed over yet
    bool lastUnacked_ = false;  // the last byte received was left unacknowledged
    bool lastRead_ = false;
    bool stopAfterRead_ = false;
    int stopReads_ = 0;  // reads of I2CS that still show STOP
    int inFlightReads_ = 0;
    bool done_ = false;
    bool ack_ = false;
    std::uint8_t data_ = 0;
    std::uint32_t complaints_ = 0;
};
