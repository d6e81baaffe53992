#pragma once

#include "board/fx2/fx2_upload.h"
#include "platform/host.h"
#include "ui/win32/win32_main_window.h"
#include "ui/window_upload_status.h"

// A blank board's firmware upload in the Win32 window: the statuses of WindowUploadStatus, with
// the window shown (`showCommand`, as ShowWindow takes it) when the upload starts and painted at
// every step, each look for the returning board included, so that it stays drawn while the open
// holds the thread. Nothing but paint messages is dispatched meanwhile (PaintPending).
class Win32UploadStatus final : public Fx2UploadObserver {
public:
    // `window` and `host` must outlive the observer.
    Win32UploadStatus(Win32MainWindow& window, Host& host, int showCommand);

    void UploadStarted() override;
    void WaitingForBoard(int elapsedMilliseconds) override;
    void UploadEnded(OpenFailure result, Fx2LoadFailure load) override;

private:
    Win32MainWindow& window_;
    WindowUploadStatus status_;
};
