// The model export when writing fails: the error carries its reason, an earlier file of the
// name stays as it was, and no partial file or temporary is left beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/data/Errors.h"
#include "shell/ExportCommand.h"
#include "tests/support/TempDir.h"

namespace kardel {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using kardel::testing::TRecordingSink;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Nugget, spherical and Gaussian: a file of 318 bytes.
TMemoryModelTable ExportTable()
{
    TMemoryModelTable table;
    table.SetCell(ColCc, RowNugget, "0.12345");
    table.SetCell(ColCc, RowSpherical, "0.85000");
    table.SetCell(ColA, RowSpherical, "125.50000");
    table.SetChecked(RowGaussian, true);
    table.SetCell(ColCc, RowGaussian, "0.30000");
    table.SetCell(ColA, RowGaussian, "40.25000");
    return table;
}

// The message of the EInOutError that WriteModelExport raises in a child process whose files
// may grow to `sizeLimit` bytes at most (a full file system, as far as the writer can tell);
// nullopt when it raised nothing. The limit never touches the test process itself.
std::optional<std::string> ExportWithSizeLimit(const fs::path& target, rlim_t sizeLimit)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        ::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = sizeLimit;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int status = 1;
        try {
            TRecordingSink sink;
            (void)WriteModelExport(ExportTable(), target.string(), sink);
        } catch (const EInOutError& e) {
            const std::string message = e.what();
            if (::write(pipeFds[1], message.data(), message.size()) == static_cast<ssize_t>(message.size())) status = 0;
        } catch (...) {
            status = 2;
        }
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

class WriteFaultTest : public kardel::testing::TTempDirTest {};

TEST_F(WriteFaultTest, FolderThatDoesNotExistRaisesAndCreatesNothing)
{
    const fs::path target = FDir / "no such folder" / "model.wgv";
    TRecordingSink sink;
    EXPECT_THAT([&] { (void)WriteModelExport(ExportTable(), target.string(), sink); },
                ::testing::ThrowsMessage<EInOutError>(AllOf(HasSubstr(target.string()), HasSubstr("No such file or directory"))));
    EXPECT_THAT(sink.Messages, IsEmpty());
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
    ASSERT_TRUE(message.has_value()) << "the export did not raise its input/output error";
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
        ASSERT_TRUE(message.has_value());
        EXPECT_THAT(*message, HasSubstr("Cannot write file"));
        EXPECT_THAT(Names(), IsEmpty());
    }
    // With room for the whole file the same child writes it: the limit was the only fault.
    EXPECT_FALSE(ExportWithSizeLimit(target, 318).has_value());
    EXPECT_EQ(ReadFile(target), BuildExportText(ExportTable()));
}

} // namespace
} // namespace kardel
