#include "cli/doctor_run.h"

#include <memory>

#include "board/fx2/embedded_fx2_firmware.h"
#include "board/real/firmware_doctor_board.h"
#include "board/real/real_board.h"
#include "cli/doctor/doctor_report.h"
#include "cli/output/new_file.h"
#include "cli/output/stop_signals.h"
#include "cli/output/upload_progress.h"
#include "cli/output/utf8_path.h"
#include "sim/doctor/virtual_doctor_board.h"
#include "usb_identity.h"

namespace {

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
    BoardClock* clock = nullptr;
    if (options.sim) {
        auto virtualBoard =
            std::make_unique<VirtualDoctorBoard>(options.simSettings, options.simFirmware);
        clock = virtualBoard->Clock();
        board = std::move(virtualBoard);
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
    ExitStatus status = RunDoctor(doctor, *board, out, err, findings, stop, clock);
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
