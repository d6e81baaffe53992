#pragma once

#include <string>
#include <string_view>

#include "cli/doctor/doctor.h"

// What a doctor report holds beside the run's own findings.
struct DoctorReportContext {
    std::string_view version;   // averlin-cli's
    std::string build;          // how the program was built
    std::string usbLibrary;     // the USB library and its version
    std::string listJson;       // averlin-cli list --json
    bool virtualBoard = false;  // its description stands for the board; nothing was read
};

// The operating system's name, release and machine ("Linux 6.1.0-18-amd64 x86_64"); nothing
// else of the machine (no host or user name).
std::string OperatingSystemText();

// The plain text bundle of `doctor --report`: the program's version and build, the OS, the USB
// library's version, list --json, the descriptors as read, doctor's lines and the trace of the
// GET ID; nothing else.
std::string DoctorReportText(const DoctorReportContext& context, const DoctorFindings& findings);
