// The one writer that replaces a file atomically: the model export and the plot's pictures.
#include "core/io/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "core/data/Errors.h"

namespace kardel {

std::string ErrnoText(int error)
{
    return std::strerror(error);
}

namespace {

[[noreturn]] void ThrowIo(const std::string& what, const std::string& fileName, int error)
{
    throw InputOutputError(what + " '" + fileName + "': " + ErrnoText(error));
}

// The permission bits that a newly created file gets under the process's umask. umask(2) can
// only be read by setting it, which would race with other threads, so it is taken from
// /proc/self/status; without it the common 022 is assumed.
mode_t NewFileMode()
{
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    }
    return static_cast<mode_t>(0666U & ~static_cast<unsigned>(mask));
}

// The temporary file of an atomic replace, for the failure path.
struct TempFile {
    int Fd;
    const std::string& Name;
    const std::string& Target;

    // Closes the temporary if still open, removes it and reports `error` for the target.
    [[noreturn]] void Fail(const char* what, int error, bool open) const
    {
        if (open) ::close(Fd);
        ::unlink(Name.c_str());
        ThrowIo(what, Target, error);
    }
};

// Holds back SIGXFSZ in the calling thread while it lives. A write beyond the file-size limit
// (RLIMIT_FSIZE) then fails with EFBIG and can be reported, instead of the signal ending the
// process with a temporary left behind. The signal that such a write raised is taken out of
// the pending set before the thread's mask is restored; one that was already pending stays.
class FileSizeSignalBlock {
public:
    FileSizeSignalBlock()
    {
        sigemptyset(&FSet);
        sigaddset(&FSet, SIGXFSZ);
        FBlocked = ::pthread_sigmask(SIG_BLOCK, &FSet, &FPrevious) == 0;
        FWasPending = IsPending();
    }
    ~FileSizeSignalBlock()
    {
        if (!FBlocked) return;
        if (!FWasPending && IsPending()) {
            const timespec noWait{};
            (void)::sigtimedwait(&FSet, nullptr, &noWait);
        }
        (void)::pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr);
    }
    FileSizeSignalBlock(const FileSizeSignalBlock&) = delete;
    FileSizeSignalBlock& operator=(const FileSizeSignalBlock&) = delete;

private:
    static bool IsPending()
    {
        sigset_t pending;
        sigemptyset(&pending);
        return ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
    }

    sigset_t FSet{};
    sigset_t FPrevious{};
    bool FBlocked = false;
    bool FWasPending = false;
};

// The temporary of the replace in progress, for the handler of the signals that end the
// program: SIGINT, SIGTERM and SIGHUP remove it before they take their earlier action, so that
// no temporary is left beside the target (the target itself is untouched until the rename).
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
char gTemporaryName[PATH_MAX + 1];
volatile sig_atomic_t gTemporaryExists = 0;
struct sigaction gEarlierActions[std::size(kEndingSignals)];
bool gHandlerInstalled[std::size(kEndingSignals)];
std::mutex gTemporaryMutex;  // one registered temporary at a time

extern "C" void RemoveTemporaryOnSignal(int signalNumber)
{
    const int savedErrno = errno;
    if (gTemporaryExists != 0) ::unlink(gTemporaryName);
    gTemporaryExists = 0;
    // The signal's earlier action, as though this handler had not stood: it takes effect once
    // the handler returns, for the signal raised again here.
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        if (kEndingSignals[i] == signalNumber) ::sigaction(signalNumber, &gEarlierActions[i], nullptr);
    ::raise(signalNumber);
    errno = savedErrno;
}

// Registers the temporary for removal on the ending signals while it lives. A signal that the
// program ignores stays ignored.
class TemporaryOnSignals {
public:
    TemporaryOnSignals() : lock_(gTemporaryMutex) {}
    ~TemporaryOnSignals()
    {
        gTemporaryExists = 0;
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            if (gHandlerInstalled[i]) ::sigaction(kEndingSignals[i], &gEarlierActions[i], nullptr);
            gHandlerInstalled[i] = false;
        }
    }
    TemporaryOnSignals(const TemporaryOnSignals&) = delete;
    TemporaryOnSignals& operator=(const TemporaryOnSignals&) = delete;

    // Takes the template of the temporary's name (ending in XXXXXX) and returns the buffer that
    // mkstemp is to fill in: the handler removes whatever name stands there once mkstemp has
    // written it, so that no moment between the file's creation and its registration is left
    // uncovered. nullptr for a name too long for the buffer (left to the failure paths).
    [[nodiscard]] char* nameBuffer(const std::string& nameTemplate)
    {
        if (nameTemplate.size() > PATH_MAX) return nullptr;
        std::memcpy(gTemporaryName, nameTemplate.c_str(), nameTemplate.size() + 1);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            gHandlerInstalled[i] = false;
            struct sigaction earlier {};
            if (::sigaction(kEndingSignals[i], nullptr, &earlier) != 0 || earlier.sa_handler == SIG_IGN) continue;
            gEarlierActions[i] = earlier;
            struct sigaction action {};
            action.sa_handler = RemoveTemporaryOnSignal;
            sigfillset(&action.sa_mask);
            gHandlerInstalled[i] = ::sigaction(kEndingSignals[i], &action, nullptr) == 0;
        }
        gTemporaryExists = 1;
        return gTemporaryName;
    }
    // Renamed into place: nothing is left to remove.
    void gone() { gTemporaryExists = 0; }

private:
    std::lock_guard<std::mutex> lock_;
};

// Writes all of `contents` to `fd`; returns 0 or the errno of the write that failed.
int WriteAll(int fd, const std::string& contents)
{
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that makes no progress would loop for ever; take it as a full device.
        if (written == 0) return ENOSPC;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

// The descriptor among standard output and standard error that is the file `st` describes, or -1.
int StandardStreamOf(const struct stat& st)
{
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat stream {};
        if (::fstat(fd, &stream) == 0 && stream.st_dev == st.st_dev && stream.st_ino == st.st_ino) return fd;
    }
    return -1;
}

// Writes into the existing file `fileName` that is not a regular file (a device, a FIFO, a
// terminal): it is opened and written, never created, truncated or replaced.
void WriteInPlace(const std::string& fileName, const std::string& contents)
{
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) ThrowIo("Cannot open file", fileName, errno);
    const int error = WriteAll(fd, contents);
    if (error != 0) {
        ::close(fd);
        ThrowIo("Cannot write file", fileName, error);
    }
    if (::close(fd) != 0) ThrowIo("Cannot write file", fileName, errno);
}

// Refuses to replace the existing regular file `fileName` (described by `st`) that the user may
// not write: a rename needs only the folder's write right and would replace it silently.
void CheckMayReplace(const std::string& fileName, const struct stat& st)
{
    if (::faccessat(AT_FDCWD, fileName.c_str(), W_OK, AT_EACCESS) != 0) ThrowIo("Cannot replace file", fileName, errno);
    // The superuser passes every access check; a file that nobody may write is still protected.
    if (::geteuid() == 0 && (st.st_mode & 0222) == 0) ThrowIo("Cannot replace file", fileName, EACCES);
}

// Refuses to follow the symbolic link `fileName` (and each link it leads to) that stands in a
// folder everybody may write and that has the sticky bit, unless the link belongs to the user or
// to the folder's owner: the rule by which the kernel protects such folders (fs.protected_symlinks),
// kept where the system does not: another user's link there may lead anywhere.
void CheckLinksMayBeFollowed(const std::string& fileName)
{
    std::string path = fileName;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return;
        const std::size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        struct stat folderStat {};
        if (::stat(folder.c_str(), &folderStat) != 0) return;
        const bool shared = (folderStat.st_mode & S_ISVTX) != 0 && (folderStat.st_mode & S_IWOTH) != 0;
        if (shared && link.st_uid != ::geteuid() && link.st_uid != folderStat.st_uid)
            throw InputOutputError("Cannot replace file '" + fileName + "': " + ErrnoText(EACCES) +
                                   " (a symbolic link of another user in a folder that everybody may write, with the "
                                   "sticky bit, is not followed)");
        std::vector<char> next(PATH_MAX + 1);
        const ssize_t length = ::readlink(path.c_str(), next.data(), next.size() - 1);
        if (length < 0) return;
        const std::string leadsTo(next.data(), static_cast<std::size_t>(length));
        path = leadsTo.starts_with('/') || slash == std::string::npos ? leadsTo : path.substr(0, slash + 1) + leadsTo;
    }
}

// Replaces the regular file `target` (or creates it) atomically with `contents`, giving it the
// permission bits `mode` and, for a file replaced (`earlier`), its owner and group where the
// user may set them. Messages name `fileName`, the name the user gave.
void ReplaceRegularFile(const std::string& target, const std::string& fileName, const std::string& contents,
                        mode_t mode, const struct stat* earlier = nullptr)
{
    // The temporary lives in the target's directory, so that the rename stays on one file
    // system and is atomic.
    const std::size_t slash = target.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string tempName = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".kardel-XXXXXX";

    std::vector<char> tempBuffer(tempName.begin(), tempName.end());
    tempBuffer.push_back('\0');
    TemporaryOnSignals onSignals;
    char* name = onSignals.nameBuffer(tempName);
    if (name == nullptr) name = tempBuffer.data();
    const int fd = ::mkstemp(name);
    if (fd < 0) {
        onSignals.gone();  // the name is nobody's: nothing to remove
        ThrowIo("Cannot create file", fileName, errno);
    }
    tempName = name;

    // On any failure below: close, remove the temporary and report; the target is untouched.
    const TempFile temp{fd, tempName, fileName};

    // The replaced file's owner and group, where the user may give them: the superuser any, an
    // owner a group of theirs; otherwise the user's own, as for a new file.
    if (earlier != nullptr && ::fchown(fd, earlier->st_uid, earlier->st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), earlier->st_gid);
    // mkstemp itself creates the temporary readable by its owner only (and a change of owner
    // may drop the set-id bits): the permission bits come last.
    if (::fchmod(fd, mode) != 0) temp.Fail("Cannot create file", errno, true);
    if (const int error = WriteAll(fd, contents); error != 0) temp.Fail("Cannot write file", error, true);
    if (::fsync(fd) != 0) temp.Fail("Cannot write file", errno, true);
    if (::close(fd) != 0) temp.Fail("Cannot write file", errno, false);
    if (::rename(tempName.c_str(), target.c_str()) != 0) temp.Fail("Cannot replace file", errno, false);
    onSignals.gone();

    // Make the rename itself durable; the file is already in place, so a failure here is not
    // an error of the export.
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace

void ReplaceFileAtomically(const std::string& fileName, const std::string& contents)
{
    const FileSizeSignalBlock sizeSignalBlock;
    CheckLinksMayBeFollowed(fileName);

    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) {
        const int error = errno;
        // A link that leads nowhere names no file to replace; writing would put a regular file
        // in the link's place.
        struct stat link {};
        if (error == ENOENT && ::lstat(fileName.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            ThrowIo("Cannot create file", fileName, ELOOP);
        if (error != ENOENT) ThrowIo("Cannot create file", fileName, error);
        ReplaceRegularFile(fileName, fileName, contents, NewFileMode());
        return;
    }

    // The program's own standard output or error (say /dev/stdout redirected to a file) is
    // written through its descriptor: replacing it would lose what the program writes there.
    if (const int stream = StandardStreamOf(st); stream >= 0) {
        if (const int error = WriteAll(stream, contents); error != 0) ThrowIo("Cannot write file", fileName, error);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        WriteInPlace(fileName, contents);
        return;
    }
    CheckMayReplace(fileName, st);

    // A name that is a symbolic link stands for the file it points to: that file is replaced and
    // the link stays a link, as when the file is written in place. Messages keep the name given.
    std::string target = fileName;
    if (char* resolved = ::realpath(fileName.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    ReplaceRegularFile(target, fileName, contents, st.st_mode & 07777, &st);
}

} // namespace kardel
