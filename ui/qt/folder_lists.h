#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// What the drive, directory and file lists show. Paths are native (backslashes on Windows); a
// drive's root path ends with its separator, every other folder's path does not.

// The machine's drives: the drive letters on Windows, the mounted volumes' root paths elsewhere.
QStringList MachineDrives();

// The drive in `drives` that holds `path` (the longest root that leads to it); empty when none.
QString DriveHolding(const QString& path, const QStringList& drives);

// `path`, a folder on `drive`, as the lists hold it: the drive's root with its separator, any other
// folder without one.
QString ListedPath(const QString& path, const QString& drive);

// `folder` and `name` joined by exactly one separator.
QString ChildPath(const QString& folder, const QString& name);

// The folders from `root` down to `path`, `root` first and `path` last; `path` lies on `root`.
QStringList PathChain(const QString& root, const QString& path);

struct FolderContents {
    QStringList subdirectories;  // sorted
    QStringList files;           // every entry that is not a directory, sorted
};

// The entries of a folder, or nothing when it cannot be read.
std::optional<FolderContents> ReadFolder(const QString& path);
