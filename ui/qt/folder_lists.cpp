#include "ui/qt/folder_lists.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QStorageInfo>

namespace {

const QChar kSeparator = QDir::separator();

#ifdef _WIN32
std::filesystem::path ToFsPath(const QString& path) {
    return std::filesystem::path(path.toStdWString());
}
QString FromFsName(const std::filesystem::path& name) {
    return QString::fromStdWString(name.native());
}
#else
std::filesystem::path ToFsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}
QString FromFsName(const std::filesystem::path& name) {
    return QFile::decodeName(QByteArray::fromStdString(name.native()));
}
#endif

QString WithSeparator(QString path) {
    if (!path.endsWith(kSeparator)) {
        path += kSeparator;
    }
    return path;
}

// Sorted as a directory listing is read: case folded first, then exact.
void SortNames(QStringList& names) {
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
}

}  // namespace

QStringList MachineDrives() {
    QStringList drives;
#ifdef _WIN32
    for (const QFileInfo& drive : QDir::drives()) {
        drives += WithSeparator(QDir::toNativeSeparators(drive.absolutePath()));
    }
#else
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady()) {
            drives += WithSeparator(QDir::toNativeSeparators(volume.rootPath()));
        }
    }
    // The root holds every folder, even where it is no mount of its own (in a chroot the mount
    // table names none, and the lists would stay empty).
    drives += QString(kSeparator);
    drives.removeDuplicates();
    SortNames(drives);
#endif
    return drives;
}

std::optional<FolderEntries> FilesystemFolderReader::ReadFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entry(ToFsPath(QString::fromStdString(folder)), error);
    if (error) {
        return std::nullopt;
    }
    QStringList subdirectories;
    QStringList files;
    const std::filesystem::directory_iterator end;
    while (entry != end) {
        std::error_code kindError;
        const QString name = FromFsName(entry->path().filename());
        if (entry->is_directory(kindError)) {
            subdirectories += name;
        } else {
            files += name;
        }
        entry.increment(error);
        if (error) {
            return std::nullopt;
        }
    }
    FolderEntries entries;
    for (auto [names, out] :
         {std::pair{&subdirectories, &entries.subdirectories}, std::pair{&files, &entries.files}}) {
        SortNames(*names);
        for (const QString& name : *names) {
            out->push_back(name.toStdString());
        }
    }
    return entries;
}
