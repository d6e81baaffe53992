#include "sim/fx2/fx2_i2c.h"

#include "sim/fx2/fx2_registers.h"
#include "sim/fx2/i2c_eeprom.h"

namespace {

using namespace fx2;

constexpr int kReadsPerByte = 2;
constexpr int kReadsPerStop = 1;

}  // namespace

void Fx2I2c::ByteOnTheBus(bool acknowledged) {
    ack_ = acknowledged;
    done_ = false;
    inFlightReads_ = kReadsPerByte;
}

std::uint8_t Fx2I2c::ReadStatus() {
    if (inFlightReads_ > 0 && --inFlightReads_ == 0) {
        done_ = true;
    }
    std::uint8_t status = 0;
    if (startNext_) {
        status |= kI2csStart;
    }
    if (stopReads_ > 0 || stopAfterRead_) {
        status |= kI2csStop;
    }
    if (stopReads_ > 0) {
        --stopReads_;
    }
    if (lastRead_) {
        status |= kI2csLastRd;
    }
    if (ack_) {
        status |= kI2csAck;
    }
    if (done_) {
        status |= kI2csDone;
    }
    return status;
}

void Fx2I2c::SendStop() {
    eeprom_.Stop();
    busHeld_ = false;
    reading_ = false;
    unread_ = false;
    stopAfterRead_ = false;
    stopReads_ = kReadsPerStop;
}

void Fx2I2c::WriteStatus(std::uint8_t value) {
    if ((value & kI2csStart) != 0) {
        if (ByteInFlight() || stopReads_ > 0 || stopAfterRead_) {
            ++complaints_;
        }
        startNext_ = true;
    }
    if ((value & kI2csLastRd) != 0) {
        lastRead_ = true;
    }
    if ((value & kI2csStop) != 0) {
        if (ByteInFlight()) {
            ++complaints_;
        }
        if (reading_ && ack_) {
            // The device sends on after an acknowledged address or byte: only an unacknowledged
            // last byte, still waiting in I2DAT, lets the master end the read.
            ++complaints_;
        }
        if (reading_ && unread_) {
            stopAfterRead_ = true;  // the last byte still waits in I2DAT
        } else if (busHeld_) {
            SendStop();
        } else {
            stopReads_ = kReadsPerStop;  // nothing on the bus: nothing to end
        }
    }
}

void Fx2I2c::WriteData(std::uint8_t value) {
    if (ByteInFlight()) {
        ++complaints_;
    }
    if (startNext_) {
        startNext_ = false;
        busHeld_ = true;
        reading_ = (value & 1) != 0;
        unread_ = false;
        lastUnacked_ = false;
        data_ = value;
        ByteOnTheBus(eeprom_.Start(value));
        return;
    }
    if (!busHeld_ || reading_) {
        ++complaints_;  // no START, or the bus belongs to the device sending
        return;
    }
    data_ = value;
    ByteOnTheBus(eeprom_.Write(value));
}

std::uint8_t Fx2I2c::ReadData() {
    if (ByteInFlight()) {
        ++complaints_;
    }
    const std::uint8_t handed = data_;
    done_ = false;
    unread_ = false;
    if (stopAfterRead_) {
        SendStop();
        return handed;
    }
    if (!reading_) {
        ++complaints_;  // nothing received to hand over
        return handed;
    }
    if (lastUnacked_) {
        ++complaints_;  // the device has let go of the bus after the unacknowledged byte
        return handed;
    }
    data_ = eeprom_.Read();
    unread_ = true;
    lastUnacked_ = lastRead_;
    lastRead_ = false;
    ByteOnTheBus(!lastUnacked_);
    return handed;
}
