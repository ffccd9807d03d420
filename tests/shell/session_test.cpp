// Tests of session files: a round trip, the relative variogram path, a moved or changed
// variogram file, a newer version and damaged text refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "shell/Session.h"
#include "tests/support/TempDir.h"

namespace kardel {
namespace {

using ::testing::HasSubstr;

class SessionFileTest : public test::TempDirTest {
protected:
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = FDir / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
};

TEST_F(SessionFileTest, RoundTripKeepsEveryFieldAndTheVariogramPathIsRelative)
{
    const std::string bytes = "t\n1 10 1 5\n2 20 2 8\n";
    const std::string variogram = Write("data/lags.out", bytes);
    const std::string sessionPath = (FDir / "work" / "fit.kardel").string();
    std::filesystem::create_directories(FDir / "work");
    MemoryModelTable table;
    table.setChecked(kExponentialRow, true);
    table.setCell(kCcColumn, kNuggetRow, "0.1");
    table.setCell(kCcColumn, kExponentialRow, "1,5");  // texts as typed, even those that do not convert
    table.setCell(kRangeColumn, kExponentialRow, "30");
    Session session;
    session.variogram = StoredVariogramPath(sessionPath, variogram);
    const FileFingerprint print = FingerprintOf(bytes);
    session.variogramSize = print.size;
    session.variogramDigest = print.digest;
    session.block = 2;
    session.rows = SessionRowsOf(table);
    session.method = "wls";
    session.permissible = true;
    session.maxRange = 250;
    session.directionRoles = {"major", "", "vertical"};
    session.angles = {"30", "0", "-5.5"};
    // The Directions window's table: a tick and the Cc and three range texts of each row.
    ModelSnapshot directionModel;
    directionModel.ticks.assign(kTableRows, false);
    directionModel.cells.resize(kTableRows);
    for (int row = kNuggetRow; row < kTableRows; ++row) directionModel.cells[static_cast<std::size_t>(row)] = {"", "", "", ""};
    directionModel.ticks[kSphericalRow] = true;
    directionModel.cells[kNuggetRow] = {"0.2", "", "", ""};
    directionModel.cells[kSphericalRow] = {"0.8", "300", "150", "4,5"};
    directionModel.method = 1;
    session.directionModel = directionModel;
    session.directionPermissible = true;
    NestedModel model;
    model.count = 1;
    model.structures[0] = {StructureType::Spherical, 40, 0.5};
    session.kept = SessionKeptOf(KeptModel{model, Criterion::WeightedLeastSquares, "0.01234"}, 2);
    EXPECT_EQ(session.variogram, "../data/lags.out");

    WriteSessionFile(sessionPath, session);
    const Session read = ReadSessionFile(sessionPath);
    EXPECT_EQ(read, session);
    EXPECT_EQ(ResolvedVariogramPath(sessionPath, read.variogram),
              std::filesystem::path(variogram).lexically_normal().string());
    EXPECT_EQ(VariogramFileProblem(read, variogram), std::nullopt);

    MemoryModelTable back;
    WriteSessionTexts(back, read.rows);
    EXPECT_EQ(back.cell(kCcColumn, kExponentialRow), "1,5");
    EXPECT_EQ(back.cell(kRangeColumn, kNuggetRow), kMergedHeaderText);
    EXPECT_EQ(SessionTicks(read.rows)[kExponentialRow], true);
    EXPECT_EQ(SessionTicks(read.rows)[kGaussianRow], false);
    const KeptModel kept = KeptModelOf(*read.kept, 2);
    EXPECT_EQ(kept.model.count, 1);
    EXPECT_DOUBLE_EQ(kept.model.structures[0].c, 0.5);
    EXPECT_EQ(kept.fitErrorText, "0.01234");
}

TEST_F(SessionFileTest, AMovedOrChangedVariogramFileIsReportedWithWhatWasFound)
{
    const std::string variogram = Write("lags.out", "t\n1 10 1 5\n");
    Session session;
    session.variogram = "lags.out";
    const FileFingerprint print = FingerprintOf("t\n1 10 1 5\n");
    session.variogramSize = print.size;
    session.variogramDigest = print.digest;
    EXPECT_EQ(VariogramFileProblem(session, variogram), std::nullopt);
    Write("lags.out", "t\n1 10 2 5\n");  // the same size, other bytes
    EXPECT_THAT(*VariogramFileProblem(session, variogram), HasSubstr("11 bytes (11 when saved), and other bytes"));
    Write("lags.out", "t\n1 10 1 5\n2 20 2 8\n");
    EXPECT_THAT(*VariogramFileProblem(session, variogram), HasSubstr("now has 20 bytes (11 when saved)"));
    std::filesystem::remove(variogram);
    EXPECT_THAT(*VariogramFileProblem(session, variogram), HasSubstr("was not found: " + variogram));
}

TEST(SessionTextTest, ANewerVersionDamagedTextAndOtherJsonAreRefusedWithAMessage)
{
    const struct {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"newer version", R"({"format":"kardel-session","version":2,"variogram":{"path":"a.out"}})",
         "written by a newer Kardel (session version 2)"},
        {"not JSON", "lag distance gamma", "not a Kardel session file"},
        {"other JSON", R"({"rows":[]})", "not a Kardel session file"},
        {"wrong kind", R"({"format":"kardel-session","version":1,"variogram":{"path":"a.out"},"permissible":"yes"})",
         "\"permissible\" has a value of the wrong kind"},
        {"no variogram", R"({"format":"kardel-session","version":1})", "names no variogram file"},
        {"unknown method", R"({"format":"kardel-session","version":1,"variogram":{"path":"a"},"method":"l1"})",
         "method \"l1\" is unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)ParseSession(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const SessionError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

} // namespace
} // namespace kardel
