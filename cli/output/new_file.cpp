#include "cli/output/new_file.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr int kCreateFlags = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY;
int OpenNew(const fs::path& path) {
    return _wopen(path.c_str(), kCreateFlags, _S_IREAD | _S_IWRITE);
}
long long WriteSome(int fd, const char* data, std::size_t n) {
    return _write(fd, data, static_cast<unsigned>(n));
}
bool Sync(int fd) {
    return _commit(fd) == 0;
}
bool Close(int fd) {
    return _close(fd) == 0;
}
#else
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
int OpenNew(const fs::path& path) {
    return ::open(path.c_str(), kCreateFlags, 0644);
}
long long WriteSome(int fd, const char* data, std::size_t n) {
    return ::write(fd, data, n);
}
bool Sync(int fd) {
    return ::fsync(fd) == 0;
}
bool Close(int fd) {
    return ::close(fd) == 0;
}
#endif

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// The text of an errno value; std::strerror may share one buffer between the threads of boards
// that run at once.
std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

std::string Reason(const fs::path& path, int error) {
    return Utf8(path) + ": " + ErrorText(error);
}

// A new, empty temporary file in the folder of `path`, named after it; -1 with `error` set when
// none can be made.
int MakeTemporary(const fs::path& path, fs::path& temporary, std::string& error) {
    std::random_device random;
    const fs::path folder = fs::absolute(path).parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(1, '.');  // appended piece by piece: g++ 12 -O3 warns on a + chain
        name += Utf8(path.filename());
        name += '.';
        name += std::to_string(random());
        name += ".tmp";
        temporary = folder / name;
        const int fd = NewFileSystem().openNew(temporary);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            error = Reason(folder, errno);
            return -1;
        }
    }
    error = Utf8(folder) + ": no free name for a temporary file";
    return -1;
}

void RemoveFile(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

bool WriteAll(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const std::size_t chunk = std::min<std::size_t>(text.size() - done, 65536);
        const long long n = NewFileSystem().write(fd, text.data() + done, chunk);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Gives the temporary file the name `path` only if nothing has that name, and drops the
// temporary name; false with errno set otherwise (the temporary is then still there).
bool LinkIntoPlace(const fs::path& temporary, const fs::path& path) {
#ifdef _WIN32
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists.
    if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    const DWORD code = GetLastError();
    errno = (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) ? EEXIST : EIO;
    return false;
#else
    if (::link(temporary.c_str(), path.c_str()) == 0) {
        ::unlink(temporary.c_str());
        return true;
    }
#ifdef RENAME_NOREPLACE
    // A file system without hard links (FAT on a USB stick): rename, refusing an existing name.
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
        return ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) ==
               0;
    }
#endif
    return false;
#endif
}

}  // namespace

NewFileCalls& NewFileSystem() {
    static NewFileCalls calls{OpenNew, WriteSome, Sync, Close, LinkIntoPlace};
    return calls;
}

bool CanMakeFileBeside(const fs::path& path, std::string& error) {
    fs::path temporary;
    const int fd = MakeTemporary(path, temporary, error);
    if (fd < 0) {
        return false;
    }
    NewFileSystem().close(fd);
    RemoveFile(temporary);
    return true;
}

bool WriteNewFile(const fs::path& path, std::string_view text, std::string& error) {
    fs::path temporary;
    const int fd = MakeTemporary(path, temporary, error);
    if (fd < 0) {
        return false;
    }
    const bool written = WriteAll(fd, text);
    const int writeErrno = errno;
    // Synced before it has the name: a crash or power cut after the link never leaves a name
    // on a file whose data never reached the disk.
    const bool synced = written && NewFileSystem().sync(fd);
    const int syncErrno = errno;
    const bool closed = NewFileSystem().close(fd);
    if (!written || !synced || !closed) {
        error = Utf8(path) + ": could not be written whole (" +
                ErrorText(!written  ? writeErrno
                          : !synced ? syncErrno
                                    : errno) +
                ")";
        RemoveFile(temporary);
        return false;
    }
    if (!NewFileSystem().linkIntoPlace(temporary, path)) {
        const int linkErrno = errno;
        RemoveFile(temporary);
        error = linkErrno == EEXIST ? Utf8(path) + " exists already; it is not overwritten"
                                    : Reason(path, linkErrno);
        return false;
    }
    return true;
}
