#include "ui/qt/qt_host.h"

#include <cstdio>
#include <cstdlib>

#include <QMessageBox>
#include <QThread>

#include "ui/qt/system_text.h"

void QtHost::ShowMessageBox(std::string_view text, std::string_view caption) {
    QMessageBox box(QMessageBox::NoIcon, FromSystemText(caption), FromSystemText(text),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
}

void QtHost::Pause(int milliseconds) {
    if (milliseconds > 0) {
        QThread::msleep(static_cast<unsigned long>(milliseconds));
    }
}

void QtHost::EndProgram(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}
