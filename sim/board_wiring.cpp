#include "sim/board_wiring.h"

#include "sim/gpif_engine.h"
#include "sim/psoc1_target.h"

void DrivePortA(std::uint8_t pins, Psoc1Target& target, GpifEngine& gpif) {
    const WiredLevels levels = WiredFrom(pins);
    target.SetSupply(levels.supplied);
    target.SetReset(levels.reset);
    gpif.SetRdy0(levels.rdy0);
}
