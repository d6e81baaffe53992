#include "cli/doctor_run.h"

#include <memory>

#include "board/fx2/embedded_fx2_firmware.h"
#include "board/real/real_board.h"
#include "cli/doctor/doctor_report.h"
#include "cli/doctor/firmware_doctor_board.h"
#include "cli/output/new_file.h"
#include "cli/output/stop_signals.h"
#include "cli/output/upload_progress.h"
#include "cli/output/utf8_path.h"
#include "sim/fx2/fx2_board.h"
#include "sim/instant/sim_channel.h"
#include "usb_identity.h"

namespace {

// The virtual board as doctor meets it: no USB descriptors to read, so it describes itself with
// the firmware's IDs and version.
class VirtualDoctorBoard : public DoctorBoard {
public:
    explicit VirtualDoctorBoard(const CliOptions& options)
        : settings_(options.simSettings),
          firmwareInTheLoop_(options.simFirmware),
          board_(MakeVirtualBoard(firmwareInTheLoop_, settings_)),
          channel_(*board_) {}

    DriverChannel& Channel() override { return channel_; }
    std::optional<UsbBoardDescription> Describe() override {
        if (!settings_.boardPresent) {
            return std::nullopt;
        }
        UsbBoardDescription d;
        d.vendor = AVERLIN_USB_VENDOR_ID;
        d.product = AVERLIN_USB_PRODUCT_ID;
        d.bcdDevice = AVERLIN_USB_DEVICE_BCD;
        d.productName = firmwareInTheLoop_ ? "Averlin firmware on a model of the FX2"
                                           : "the virtual board's own model";
        d.serial = firmwareInTheLoop_ ? AVERLIN_USB_SERIAL : "";
        d.speed = UsbBoardDescription::Speed::kHigh;
        return d;
    }
    std::string DriverName() override { return "virtual"; }
    DoctorFirmware FirmwareOf(const UsbBoardDescription& /*description*/) const override {
        return firmwareInTheLoop_ ? DoctorFirmware::kAverlin : DoctorFirmware::kVirtualModel;
    }
    std::string OpenFailureReport() const override {
        return "the virtual board is unplugged (--sim-no-board)";
    }
    std::optional<std::string> AccessRule() const override { return std::nullopt; }
    bool Sleeps() const override { return false; }
    BoardClock* Clock() override { return settings_.clock.on ? &board_->Clock() : nullptr; }

private:
    VirtualBoardSettings settings_;
    bool firmwareInTheLoop_;
    std::unique_ptr<VirtualBoard> board_;
    SimChannel channel_;
};

std::string BuildText() {
    std::string text = AVERLIN_BUILD_TYPE;
#if defined(__clang__)
    text += ", clang " __clang_version__;
#elif defined(__GNUC__)
    text += ", g++ " __VERSION__;
#endif
    text += EmbeddedFx2Firmware() != nullptr ? ", firmware image built in"
                                             : ", no firmware image (built without SDCC)";
    return text;
}

}  // namespace

ExitStatus RunDoctorCommand(const CliOptions& options, const std::string& place,
                            const std::vector<BoardListing>& present, std::FILE* out,
                            std::FILE* err, const std::atomic<int>* stop) {
    const std::string& report = options.doctor->reportFile;
    std::string error;
    if (!report.empty() && !CanMakeFileBeside(PathFromUtf8(report), error)) {
        std::fprintf(err, "averlin-cli: doctor --report %s: %s\n", report.c_str(), error.c_str());
        return ExitStatus::kUsageError;
    }
    std::unique_ptr<DoctorBoard> board;
    std::unique_ptr<UploadProgressStream> progress;
    std::unique_ptr<RealBoard> real;
    if (options.sim) {
        board = std::make_unique<VirtualDoctorBoard>(options);
    } else {
        progress = std::make_unique<UploadProgressStream>(err, options.quiet);
        real = std::make_unique<RealBoard>(place);
        real->SetUploadObserver(&progress->Progress());
        board = std::make_unique<FirmwareDoctorBoard>(
            real->Firmware(), [&real] { return real->OpenFailureReport(); }, InstalledAccessRule());
    }
    DoctorOptions doctor = *options.doctor;
    if (EmbeddedFx2Firmware() != nullptr) {
        doctor.builtInFirmware = AVERLIN_USB_DEVICE_BCD;
    }
    DoctorFindings findings;
    ExitStatus status = RunDoctor(doctor, *board, out, err, findings, stop);
    if (stop != nullptr && stop->load() != 0) {
        std::fprintf(err,
                     "averlin-cli: doctor stopped by %s at a transfer boundary: the board was "
                     "switched off and closed\n",
                     std::string(StopName(stop->load())).c_str());
    }
    if (report.empty()) {
        return status;
    }
    const DoctorReportContext context{
        AVERLIN_VERSION, BuildText(),
        options.sim ? "none (the virtual board, in the program)" : UsbLibraryVersion(),
        ListingJson(present), options.sim};
    if (!WriteNewFile(PathFromUtf8(report), DoctorReportText(context, findings), error)) {
        std::fprintf(err, "averlin-cli: doctor --report %s: %s\n", report.c_str(), error.c_str());
        return status == ExitStatus::kSuccess ? ExitStatus::kOutputError : status;
    }
    std::fprintf(out, "report written to %s\n", report.c_str());
    return status;
}
