// Writer of the model export file: the variogram-model lines of a GSLIB parameter file.
#include "shell/ExportCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/data/Errors.h"

namespace kardel {

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr char kNuggetComment[] = "-nst, nugget";
constexpr char kStructureComment[] = "-it, cc, ang1, ang2, ang3";
constexpr char kRangeComment[] = "-a_hmax, a_hmin, a_vert";

// The value part and its alignment spaces fill 40 characters, so every comment starts in
// column 41. A value part too long for that still gets one space: GSLIB programs read the
// values of a line up to the first blank-separated comment and cannot read "0.5-nst".
void AppendSpaces(std::string& text, std::int64_t count)
{
    text.append(count > 0 ? static_cast<std::size_t>(count) : 1U, ' ');
}

std::int64_t Length(const std::string& text)
{
    return static_cast<std::int64_t>(text.size());
}

std::string ErrnoText(int error)
{
    return std::strerror(error);
}

[[noreturn]] void ThrowIo(const std::string& what, const std::string& fileName, int error)
{
    throw EInOutError(what + " '" + fileName + "': " + ErrnoText(error));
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
struct TTempFile {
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

} // namespace

int CountExportStructures(const TModelTable& table)
{
    int nst = 0;
    for (int j = RowSpherical; j <= RowPower && j < table.RowCount(); ++j)
        if (table.IsChecked(j)) ++nst;
    return nst;
}

std::string BuildExportText(const TModelTable& table)
{
    std::string text;

    // Line 1: nst and the nugget effect, read whatever the nugget row's tick.
    const std::string nugget = table.Cell(ColCc, RowNugget);
    text += std::to_string(CountExportStructures(table));
    text += ' ';
    if (nugget.empty()) {
        text += '0';
        AppendSpaces(text, 37);
    } else {
        text += nugget;
        AppendSpaces(text, 38 - Length(nugget));
    }
    text += kNuggetComment;
    text += kLineEnd;

    // Per ticked structure: its GSLIB type, cc and three angles, then three equal ranges
    // (the exported model is isotropic).
    for (int j = RowSpherical; j <= RowPower && j < table.RowCount(); ++j) {
        if (!table.IsChecked(j)) continue;
        const std::string cc = table.Cell(ColCc, j);
        const std::string a = table.Cell(ColA, j);

        text += std::to_string(j - 1);
        text += ' ';
        text += cc;
        text += " 0 0 0";
        AppendSpaces(text, 32 - Length(cc));
        text += kStructureComment;
        text += kLineEnd;

        text += a;
        text += ' ';
        text += a;
        text += ' ';
        text += a;
        AppendSpaces(text, 38 - 3 * Length(a));
        text += kRangeComment;
        text += kLineEnd;
    }
    return text;
}

std::string ExportFileName(const std::string& chosenName, int filterIndex)
{
    // Only the last three characters are compared, case-sensitively: "modelwgv" keeps its name
    // and "model.WGV" gets ".wgv" appended.
    const bool endsInWgv = chosenName.size() >= 3 && chosenName.compare(chosenName.size() - 3, 3, "wgv") == 0;
    if (!endsInWgv && filterIndex == 1) return chosenName + ".wgv";
    return chosenName;
}

bool WriteModelExport(const TModelTable& table, const std::string& fileName, TMessageSink& sink)
{
    if (CountExportStructures(table) == 0) {
        sink.ShowMessage(SSelectModels);
        return false;
    }
    ReplaceFileAtomically(fileName, BuildExportText(table));
    return true;
}

void ReplaceFileAtomically(const std::string& fileName, const std::string& contents)
{
    // A name that is a symbolic link stands for the file it points to: that file is replaced and
    // the link stays a link, as when the file is written in place. Messages keep the name given.
    std::string target = fileName;
    if (char* resolved = ::realpath(fileName.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }

    // The temporary lives in the target's directory, so that the rename stays on one file
    // system and is atomic.
    const std::size_t slash = target.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string tempName = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".kardel-XXXXXX";

    std::vector<char> tempBuffer(tempName.begin(), tempName.end());
    tempBuffer.push_back('\0');
    const int fd = ::mkstemp(tempBuffer.data());
    if (fd < 0) ThrowIo("Cannot create file", fileName, errno);
    tempName = tempBuffer.data();

    // On any failure below: close, remove the temporary and report; the target is untouched.
    const TTempFile temp{fd, tempName, fileName};

    // An existing file keeps its permissions; a new one gets those of any newly created file
    // (mkstemp itself creates the temporary readable by its owner only).
    struct stat existing {};
    const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
    if (::fchmod(fd, mode) != 0) temp.Fail("Cannot create file", errno, true);

    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            temp.Fail("Cannot write file", errno, true);
        }
        // A write that makes no progress would loop for ever; take it as a full device.
        if (written == 0) temp.Fail("Cannot write file", ENOSPC, true);
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0) temp.Fail("Cannot write file", errno, true);
    if (::close(fd) != 0) temp.Fail("Cannot write file", errno, false);
    if (::rename(tempName.c_str(), target.c_str()) != 0) temp.Fail("Cannot replace file", errno, false);

    // Make the rename itself durable; the file is already in place, so a failure here is not
    // an error of the export.
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace kardel
