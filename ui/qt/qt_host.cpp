#include "ui/qt/qt_host.h"

#include <cstdio>
#include <cstdlib>

#include <QMessageBox>

#include "ui/qt/system_text.h"

void QtHost::ShowMessageBox(std::string_view text, std::string_view caption) {
    QMessageBox box(QMessageBox::NoIcon, FromSystemText(caption), FromSystemText(text),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
}

QtHost::QtHost(ShortWaits shortWaits) : shortWaits_(shortWaits) {}

void QtHost::Pause(int milliseconds) {
    pauses_.Pause(milliseconds);
}

void QtHost::WaitMicroseconds(int microseconds) {
    if (shortWaits_ == ShortWaits::kSleep) {
        pauses_.Wait(microseconds);
    }
}

void QtHost::EndProgram(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}
