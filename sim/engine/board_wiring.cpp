#include "sim/engine/board_wiring.h"

#include "sim/engine/gpif_engine.h"
#include "sim/engine/psoc1_target.h"

void DrivePortA(std::uint8_t pins, Psoc1Target& target, GpifEngine& gpif) {
    const WiredLevels levels = WiredFrom(pins);
    target.SetSupply(levels.supplied);
    target.SetReset(levels.reset);
    gpif.SetRdy0(levels.rdy0);
}
