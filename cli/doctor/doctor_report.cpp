#include "cli/doctor/doctor_report.h"

#include <array>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/utsname.h>
#endif

#include "board/usb_listing_text.h"
#include "text/hex_text.h"

namespace {

std::string Hex4Text(std::uint32_t value) {
    std::array<char, 4> digits{};
    return std::string(Hex4(value, digits));
}

std::string Descriptors(const std::optional<UsbBoardDescription>& found) {
    if (!found) {
        return "  (no board found)\n";
    }
    const UsbBoardDescription& d = *found;
    const auto quoted = [&d](const std::string& text) {
        return !d.stringsRead ? std::string("(not read)") : text.empty() ? "(none)" : text;
    };
    return "  idVendor:idProduct  " + Hex4Text(d.vendor) + ":" + Hex4Text(d.product) +
           "\n  bcdDevice           " + Hex4Text(d.bcdDevice) + "\n  manufacturer        " +
           quoted(d.manufacturer) + "\n  product             " + quoted(d.productName) +
           "\n  serial              " + quoted(d.serial) + "\n  speed               " +
           std::string(UsbSpeedWord(d.speed)) + "\n  boot ROM            " +
           (d.bootRom ? "yes" : "no") + "\n";
}

}  // namespace

std::string OperatingSystemText() {
#ifdef _WIN32
    // RtlGetVersion tells the version as it is; GetVersionEx answers what the manifest allows.
    using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
    RtlGetVersionCall call = nullptr;
    if (const FARPROC found = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")) {
        std::memcpy(&call, &found, sizeof call);
    }
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (call == nullptr || call(&info) != 0) {
        return "Windows (version unknown)";
    }
    return "Windows " + std::to_string(info.dwMajorVersion) + "." +
           std::to_string(info.dwMinorVersion) + " build " + std::to_string(info.dwBuildNumber);
#else
    utsname name{};
    if (uname(&name) != 0) {
        return "unknown";
    }
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
#endif
}

std::string DoctorReportText(const DoctorReportContext& context, const DoctorFindings& findings) {
    std::string text = "Averlin doctor report\n\n";
    text += "averlin-cli " + std::string(context.version) + "\n";
    text += "build: " + context.build + "\n";
    text += "OS: " + OperatingSystemText() + "\n";
    text += "USB library: " + context.usbLibrary + "\n";
    text += "\naverlin-cli list --json:\n" + context.listJson;
    text += "\ndescriptors as read:\n";
    if (context.virtualBoard) {
        text += "  (the virtual board has no descriptors to read: the IDs it stands for)\n";
    }
    text += Descriptors(findings.description);
    text += "\ndoctor:\n";
    for (const DoctorStep& step : findings.steps) {
        text += DoctorLine(step);
    }
    text += "\ntrace of GET ID:\n";
    text += findings.getIdTrace.empty() ? "(GET ID did not run)\n" : findings.getIdTrace;
    return text;
}
