#include "port_rig.h"

// libusb's stand-in is built everywhere the scenarios are; the WinUSB calls exist on Windows only.
const std::vector<PortRigMaker>& PortRigs() {
    static const std::vector<PortRigMaker> rigs = {
        {"libusb", &MakeLibusbRig},
#ifdef _WIN32
        {"WinUSB", &MakeWinUsbRig},
#endif
    };
    return rigs;
}
