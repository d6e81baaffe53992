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
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
std::filesystem::path ToFsPath(const QString& path) {
    return std::filesystem::path(path.toStdWString());
}
QString FromFsName(const std::filesystem::path& name) {
    return QString::fromStdWString(name.native());
}
#else
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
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
    drives.removeDuplicates();
    SortNames(drives);
#endif
    return drives;
}

QString DriveHolding(const QString& path, const QStringList& drives) {
    const QString folder = WithSeparator(path);
    QString best;
    for (const QString& root : drives) {
        if (folder.startsWith(root, kPathCase) && root.size() > best.size()) {
            best = root;
        }
    }
    return best;
}

QString ListedPath(const QString& path, const QString& drive) {
    if (WithSeparator(path).compare(drive, kPathCase) == 0) {
        return drive;
    }
    return path.endsWith(kSeparator) ? path.chopped(1) : path;
}

QString ChildPath(const QString& folder, const QString& name) {
    return WithSeparator(folder) + name;
}

QStringList PathChain(const QString& root, const QString& path) {
    QStringList chain{root};
    QString folder = root;
    const QStringList names = path.mid(root.size()).split(kSeparator, Qt::SkipEmptyParts);
    for (const QString& name : names) {
        folder = ChildPath(folder, name);
        chain += folder;
    }
    return chain;
}

std::optional<FolderContents> ReadFolder(const QString& path) {
    std::error_code error;
    std::filesystem::directory_iterator entry(ToFsPath(path), error);
    if (error) {
        return std::nullopt;
    }
    FolderContents contents;
    const std::filesystem::directory_iterator end;
    while (entry != end) {
        std::error_code kindError;
        const QString name = FromFsName(entry->path().filename());
        if (entry->is_directory(kindError)) {
            contents.subdirectories += name;
        } else {
            contents.files += name;
        }
        entry.increment(error);
        if (error) {
            return std::nullopt;
        }
    }
    SortNames(contents.subdirectories);
    SortNames(contents.files);
    return contents;
}
