#include "ui/win32/win32_upload_status.h"

Win32UploadStatus::Win32UploadStatus(Win32MainWindow& window, Host& host, int showCommand)
    : window_(window),
      status_(window, host, [&window, showCommand] { window.Show(showCommand); }) {}

void Win32UploadStatus::UploadStarted() {
    status_.UploadStarted();
    window_.PaintPending();
}

void Win32UploadStatus::WaitingForBoard(int elapsedMilliseconds) {
    status_.WaitingForBoard(elapsedMilliseconds);
    window_.PaintPending();
}

void Win32UploadStatus::UploadEnded(OpenFailure result, Fx2LoadFailure load) {
    status_.UploadEnded(result, load);
    window_.PaintPending();
}
