// The model export when writing fails: the error carries its reason, an earlier file of the
// name stays as it was, and no partial file or temporary is left beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/data/Errors.h"
#include "core/io/AtomicFile.h"
#include "shell/ExportCommand.h"
#include "tests/support/TempDir.h"

namespace kardel {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;


std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Nugget, spherical and Gaussian: a file of 318 bytes.
MemoryModelTable ExportTable()
{
    MemoryModelTable table;
    table.setCell(kCcColumn, kNuggetRow, "0.12345");
    table.setCell(kCcColumn, kSphericalRow, "0.85000");
    table.setCell(kRangeColumn, kSphericalRow, "125.50000");
    table.setChecked(kGaussianRow, true);
    table.setCell(kCcColumn, kGaussianRow, "0.30000");
    table.setCell(kRangeColumn, kGaussianRow, "40.25000");
    return table;
}

// What WriteModelExport did in a child process set up by `prepare`: the message of the
// InputOutputError it raised, "" when it wrote the file, or nullopt when the child did not come back
// (a signal ended it). Limits, signals and identities of the child never touch the test process.
std::optional<std::string> ExportInChild(const fs::path& target, const std::function<void()>& prepare)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        prepare();
        int status = 1;
        std::string message;
        try {
            RecordingMessageSink sink;
            status = WriteModelExport(ExportTable(), target.string(), sink) ? 0 : 3;
        } catch (const InputOutputError& e) {
            message = e.what();
            status = 0;
        } catch (...) {
            status = 2;
        }
        if (::write(pipeFds[1], message.data(), message.size()) != static_cast<ssize_t>(message.size())) status = 1;
        ::close(pipeFds[1]);
        ::_exit(status);  // no atexit handlers, no leak report of the copied test process
    }
    ::close(pipeFds[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = -1;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return message;
}

// The export in a child whose files may grow to `sizeLimit` bytes at most, with SIGXFSZ at its
// default action (which ends a process that writes beyond the limit).
std::optional<std::string> ExportWithSizeLimit(const fs::path& target, rlim_t sizeLimit)
{
    return ExportInChild(target, [sizeLimit] {
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = sizeLimit;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
}

class WriteFaultTest : public kardel::test::TempDirTest {};

TEST_F(WriteFaultTest, FolderThatDoesNotExistRaisesAndCreatesNothing)
{
    const fs::path target = FDir / "no such folder" / "model.wgv";
    RecordingMessageSink sink;
    EXPECT_THAT([&] { (void)WriteModelExport(ExportTable(), target.string(), sink); },
                ::testing::ThrowsMessage<InputOutputError>(AllOf(HasSubstr(target.string()), HasSubstr("No such file or directory"))));
    EXPECT_THAT(sink.messages, IsEmpty());
    EXPECT_THAT(Names(), IsEmpty());
    EXPECT_FALSE(fs::exists(target.parent_path()));
}

TEST_F(WriteFaultTest, WriteFailingMidwayKeepsTheEarlierFileAndLeavesNoPartialFile)
{
    const fs::path target = FDir / "model.wgv";
    const std::string earlier(2000, 'e');  // larger than the limit: it was written before
    {
        std::ofstream out(target, std::ios::binary);
        out << earlier;
    }
    // The file system is "full" after 100 of the 318 bytes.
    const std::optional<std::string> message = ExportWithSizeLimit(target, 100);
    ASSERT_TRUE(message.has_value()) << "the file-size limit ended the process";
    EXPECT_THAT(*message, AllOf(HasSubstr(target.string()), HasSubstr("File too large")));
    EXPECT_EQ(ReadFile(target), earlier);
    EXPECT_THAT(Names(), ElementsAre("model.wgv"));
}

TEST_F(WriteFaultTest, WriteFailingMidwayWithoutAnEarlierFileLeavesNothing)
{
    const fs::path target = FDir / "model.wgv";
    for (const rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{317}}) {
        SCOPED_TRACE(limit);
        const std::optional<std::string> message = ExportWithSizeLimit(target, limit);
        ASSERT_TRUE(message.has_value()) << "the file-size limit ended the process";
        EXPECT_THAT(*message, AllOf(HasSubstr("Cannot write file"), HasSubstr("File too large")));
        EXPECT_THAT(Names(), IsEmpty());
    }
    // With room for the whole file the same child writes it: the limit was the only fault.
    EXPECT_EQ(ExportWithSizeLimit(target, 318), "");
    EXPECT_EQ(ReadFile(target), BuildExportText(ExportTable()));
}

// Targets that exist and are not regular files are written in place and stay what they were;
// names that lead to no file are refused. Nothing is ever left beside them.
TEST_F(WriteFaultTest, TargetThatIsNotARegularFileIsWrittenInPlaceOrRefused)
{
    const fs::path loop = FDir / "loop-a";
    fs::create_symlink("loop-b", loop);
    fs::create_symlink("loop-a", FDir / "loop-b");
    const fs::path dangling = FDir / "dangling";
    fs::create_symlink("nowhere.wgv", dangling);
    const fs::path folder = FDir / "folder";
    fs::create_directory(folder);
    // Device nodes of their own, so that a writer that replaces them harms no real device.
    const fs::path null = FDir / "null";
    const fs::path full = FDir / "full";
    const bool devices = ::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                         ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;

    struct Case {
        const char* Name;
        fs::path Target;
        fs::file_type Type;     // what the name still is afterwards (links are not followed)
        const char* Message;    // "" when the export succeeds
    };
    std::vector<Case> cases = {
        {"link loop", loop, fs::file_type::symlink, "Too many levels of symbolic links"},
        {"dangling link", dangling, fs::file_type::symlink, "Too many levels of symbolic links"},
        {"folder", folder, fs::file_type::directory, "Is a directory"},
    };
    if (devices) {
        cases.push_back({"null device", null, fs::file_type::character, ""});
        cases.push_back({"full device", full, fs::file_type::character, "No space left on device"});
    }
    const std::vector<std::string> before = Names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        RecordingMessageSink sink;
        std::string message;
        try {
            EXPECT_TRUE(WriteModelExport(ExportTable(), c.Target.string(), sink));
        } catch (const InputOutputError& e) {
            message = e.what();
        }
        if (*c.Message == '\0') EXPECT_EQ(message, "");
        else EXPECT_THAT(message, AllOf(HasSubstr(c.Target.string()), HasSubstr(c.Message)));
        EXPECT_EQ(fs::symlink_status(c.Target).type(), c.Type);
    }
    EXPECT_THAT(Names(), ::testing::UnorderedElementsAreArray(before));
    EXPECT_FALSE(fs::exists(FDir / "nowhere.wgv"));
    if (!devices) GTEST_SKIP() << "device nodes cannot be made here; the device cases did not run";
}

TEST_F(WriteFaultTest, FifoIsWrittenInPlace)
{
    const fs::path fifo = FDir / "model.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end is open before the export, so that opening the FIFO for writing does not
    // wait; the pipe holds the whole file until it is read.
    const int readFd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readFd, 0);
    RecordingMessageSink sink;
    EXPECT_TRUE(WriteModelExport(ExportTable(), fifo.string(), sink));
    std::string received;
    char buffer[512];
    for (ssize_t n; (n = ::read(readFd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
    ::close(readFd);
    EXPECT_EQ(received, BuildExportText(ExportTable()));
    EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
    EXPECT_THAT(Names(), ElementsAre("model.fifo"));
}

// A file the program writes its own standard output into (say through /dev/stdout) is written
// through that output: replacing it would lose what the program prints before and after.
TEST_F(WriteFaultTest, StandardOutputThatIsAFileIsWrittenThrough)
{
    const fs::path output = FDir / "output.txt";
    const std::optional<std::string> message = ExportInChild("/dev/stdout", [&] {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
        if (::write(STDOUT_FILENO, "before\n", 7) != 7) ::_exit(4);
    });
    ASSERT_EQ(message, "");
    EXPECT_EQ(ReadFile(output), "before\n" + BuildExportText(ExportTable()));
    EXPECT_THAT(Names(), ElementsAre("output.txt"));
}

// A rename needs only the folder's write right: without a check, an export would replace a file
// that its user may not write.
TEST_F(WriteFaultTest, FileTheUserMayNotWriteIsRefused)
{
    const fs::path readOnly = FDir / "read-only.wgv";
    {
        std::ofstream out(readOnly, std::ios::binary);
        out << "earlier";
    }
    ::chmod(readOnly.c_str(), 0444);
    RecordingMessageSink sink;
    EXPECT_THAT([&] { (void)WriteModelExport(ExportTable(), readOnly.string(), sink); },
                ::testing::ThrowsMessage<InputOutputError>(AllOf(HasSubstr(readOnly.string()), HasSubstr("Permission denied"))));
    EXPECT_EQ(ReadFile(readOnly), "earlier");
    EXPECT_EQ(fs::status(readOnly).permissions(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // Another user's file in a folder that everybody may write: only a process of the superuser
    // can set this up.
    if (::geteuid() != 0) GTEST_SKIP() << "not run as root: the other-user case did not run";
    const fs::path othersFile = FDir / "root.wgv";
    {
        std::ofstream out(othersFile, std::ios::binary);
        out << "earlier";
    }
    ::chmod(othersFile.c_str(), 0644);
    ::chmod(FDir.c_str(), 0777);
    const std::optional<std::string> message = ExportInChild(othersFile, [] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(5);
    });
    ASSERT_TRUE(message.has_value());
    EXPECT_THAT(*message, AllOf(HasSubstr(othersFile.string()), HasSubstr("Permission denied")));
    EXPECT_EQ(ReadFile(othersFile), "earlier");
    EXPECT_THAT(Names(), ::testing::UnorderedElementsAre("read-only.wgv", "root.wgv"));
}

// A signal that ends the program while a file is replaced leaves no temporary: SIGINT, SIGTERM
// and SIGHUP, sent at moments spread over the write. The target is the earlier file or the new
// one, whole.
TEST_F(WriteFaultTest, ASignalDuringTheWriteLeavesNoTemporary)
{
    const fs::path target = FDir / "model.wgv";
    const std::string contents(8 << 20, 'n');
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE(run);
        std::ofstream(target, std::ios::binary) << "earlier";
        const pid_t child = ::fork();
        if (child == 0) {
            for (const int signalNumber : signals) ::signal(signalNumber, SIG_DFL);
            try {
                ReplaceFileAtomically(target.string(), contents);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(250 * run));
        ::kill(child, signals[run % 3]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
        EXPECT_THAT(Names(), ElementsAre("model.wgv"));
        const std::uintmax_t size = fs::file_size(target);
        EXPECT_TRUE(size == 7 || size == contents.size()) << size;
    }
}

// In a folder that everybody may write, with the sticky bit, a link that another user planted is
// not followed; the user's own link, or the folder owner's, is. Only the superuser can set this up.
TEST_F(WriteFaultTest, AnotherUsersLinkInASharedStickyFolderIsNotFollowed)
{
    if (::geteuid() != 0) GTEST_SKIP() << "not run as root";
    const fs::path shared = FDir / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const fs::path victim = FDir / "victim.txt";
    struct Case { const char* Name; uid_t LinkOwner; uid_t FolderOwner; bool Followed; };
    const Case kCases[] = {
        {"another user's link", 65534, 0, false},
        {"the user's own link", 0, 0, true},
        {"the folder owner's link", 65534, 65534, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Name);
        std::ofstream(victim, std::ios::binary) << "earlier";
        ::chown(shared.c_str(), c.FolderOwner, 0);
        const fs::path link = shared / "model.wgv";
        fs::remove(link);
        fs::create_symlink(victim, link);
        ASSERT_EQ(::lchown(link.c_str(), c.LinkOwner, c.LinkOwner), 0);
        if (c.Followed) {
            ReplaceFileAtomically(link.string(), "new");
            EXPECT_EQ(ReadFile(victim), "new");
        } else {
            EXPECT_THAT([&] { ReplaceFileAtomically(link.string(), "new"); },
                        ::testing::ThrowsMessage<InputOutputError>(AllOf(
                            HasSubstr(link.string()), HasSubstr("a symbolic link of another user in a folder that "
                                                                "everybody may write, with the sticky bit, is not followed"))));
            EXPECT_EQ(ReadFile(victim), "earlier");
        }
        EXPECT_EQ(fs::symlink_status(link).type(), fs::file_type::symlink);
    }
}

// A file replaced keeps its owner and group where the user may give them: the superuser
// replacing a user's file leaves it the user's, who can still replace it afterwards.
TEST_F(WriteFaultTest, AReplacedFileKeepsItsOwnerAndGroup)
{
    if (::geteuid() != 0) GTEST_SKIP() << "not run as root";
    const fs::path file = FDir / "users.wgv";
    std::ofstream(file, std::ios::binary) << "earlier";
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ::chmod(file.c_str(), 0640);
    ReplaceFileAtomically(file.string(), "by root");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(file), "by root");

    ::chmod(FDir.c_str(), 0777);
    const std::optional<std::string> message = ExportInChild(file, [] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(5);
    });
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, "");
    EXPECT_NE(ReadFile(file), "by root");
}

} // namespace
} // namespace kardel
