#pragma once

// The two wires between the board's GPIF and the chip in the socket: the target clock (CTL0)
// and the data line (bit 0 of the bus out, RDY1 in).
class TargetPins {
  public:
    virtual ~TargetPins() = default;

    // A rising edge of the target clock; `hostLevel` is the level the board puts on the data line
    // at that edge (low when the board does not drive it).
    virtual void RisingEdge(bool hostLevel) = 0;
    // Whether the chip drives the data line now; when it does, DrivenLevel() is the level.
    virtual bool Driving() const = 0;
    virtual bool DrivenLevel() const = 0;
};
