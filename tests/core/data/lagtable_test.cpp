// Tests of the lag table: zero-filled entries, copies in and out, index checks, the fixed block.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/data/Errors.h"
#include "core/data/LagTable.h"

namespace kardel {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// A table holding `n` entries with distances 10, 20, ..., gammas 0.5, 1.0, ... and pairs 100, 200, ...
void Fill(Tlag& lags, int n)
{
    for (int i = 1; i <= n; ++i) {
        TLagEntry* e = nullptr;
        lags.Add(e);
        e->Distance = 10.0 * i;
        e->Gamma = 0.5 * i;
        e->Pairs = 100 * i;
    }
}

void ExpectEntry(const TLagEntry& e, double distance, double gamma, std::int32_t pairs)
{
    EXPECT_EQ(e.Distance, distance);
    EXPECT_EQ(e.Gamma, gamma);
    EXPECT_EQ(e.Pairs, pairs);
}

TEST(TlagTest, AddOnEmptyTableReturnsOneAndHandsOutZeroFilledEntry)
{
    Tlag lags;
    EXPECT_EQ(lags.Count(), 0);
    TLagEntry* e = nullptr;
    EXPECT_EQ(lags.Add(e), 1);
    ASSERT_NE(e, nullptr);
    ExpectEntry(*e, 0, 0, 0);
    ExpectEntry(lags.GetEntry(0), 0, 0, 0);
    EXPECT_EQ(lags.Add(e), 2);
}

TEST(TlagTest, WritesThroughTheHandedOutEntryAreInTheTable)
{
    Tlag lags;
    Fill(lags, 3);
    ExpectEntry(lags.GetEntry(1), 20, 1.0, 200);
    ASSERT_EQ(lags.Entries().size(), 3u);
    ExpectEntry(lags.Entries()[2], 30, 1.5, 300);
}

TEST(TlagTest, IndexOutsideTheTableRaisesListErrorWithTheIndex)
{
    struct TCase { const char* Name; int Entries; std::int32_t Index; const char* Message; };
    constexpr TCase kCases[] = {
        {"minus one", 7, -1, "List index out of bounds (-1)"},
        {"at Count", 7, 7, "List index out of bounds (7)"},
        {"far beyond", 7, 100000, "List index out of bounds (100000)"},
        {"zero on empty table", 0, 0, "List index out of bounds (0)"},
        {"most negative", 1, INT32_MIN, "List index out of bounds (-2147483648)"},
    };
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        Tlag lags;
        Fill(lags, c.Entries);
        EXPECT_THAT([&] { (void)lags.GetEntry(c.Index); }, ThrowsMessage<EListError>(StrEq(c.Message)));
        const TLagEntry other{1, 2, 3};
        EXPECT_THAT([&] { lags.PutEntry(c.Index, other); }, ThrowsMessage<EListError>(StrEq(c.Message)));
        // Nothing was written anywhere.
        EXPECT_EQ(lags.Count(), c.Entries);
        for (int i = 0; i < c.Entries; ++i) ExpectEntry(lags.GetEntry(i), 10.0 * (i + 1), 0.5 * (i + 1), 100 * (i + 1));
    }
}

TEST(TlagTest, GetEntryReturnsACopy)
{
    Tlag lags;
    Fill(lags, 2);
    TLagEntry copy = lags.GetEntry(1);
    copy.Gamma = 99;
    copy.Pairs = -5;
    ExpectEntry(lags.GetEntry(1), 20, 1.0, 200);
    ExpectEntry(copy, 20, 99, -5);
}

TEST(TlagTest, PutEntryOverwritesOnlyThatEntryWithACopy)
{
    Tlag lags;
    Fill(lags, 3);
    TLagEntry e{12.5, 0.125, 42};
    lags.PutEntry(1, e);
    e.Gamma = 7;  // the table holds its own copy
    ExpectEntry(lags.GetEntry(1), 12.5, 0.125, 42);
    ExpectEntry(lags.GetEntry(0), 10, 0.5, 100);
    ExpectEntry(lags.GetEntry(2), 30, 1.5, 300);
}

TEST(TlagTest, ClearEmptiesTheTableAndTheNextAddStartsAgainFromZero)
{
    Tlag lags;
    lags.Clear();  // on an empty table: nothing to do
    EXPECT_EQ(lags.Count(), 0);

    Fill(lags, 5);
    lags.Clear();
    EXPECT_EQ(lags.Count(), 0);
    EXPECT_TRUE(lags.Entries().empty());
    EXPECT_THROW((void)lags.GetEntry(0), EListError);

    // The slot of the earlier first entry is handed out again, zero-filled.
    TLagEntry* e = nullptr;
    EXPECT_EQ(lags.Add(e), 1);
    ExpectEntry(*e, 0, 0, 0);
}

TEST(TlagTest, EntriesNeverMoveWhileTheTableFillsUp)
{
    Tlag lags;
    TLagEntry* first = nullptr;
    lags.Add(first);
    first->Distance = 3.25;
    const TLagEntry* block = lags.Entries().data();
    TLagEntry* e = nullptr;
    for (int i = 1; i < 5000; ++i) lags.Add(e);
    EXPECT_EQ(lags.Entries().data(), block);
    EXPECT_EQ(&lags.Entries()[0], first);
    EXPECT_EQ(first->Distance, 3.25);
    lags.Clear();
    lags.Add(e);
    EXPECT_EQ(e, first);
}

TEST(TlagTest, HoldsCapacityEntriesAndRaisesListErrorOnTheNextAdd)
{
    Tlag lags;
    TLagEntry* e = nullptr;
    TLagEntry* last = nullptr;
    for (std::int32_t i = 0; i < Tlag::Capacity; ++i) {
        ASSERT_EQ(lags.Add(e), i + 1);
        e->Pairs = i;
        last = e;
    }
    EXPECT_EQ(lags.Count(), 100001);
    EXPECT_THAT([&] { lags.Add(e); }, ThrowsMessage<EListError>(StrEq("List index out of bounds (100001)")));
    // The failed Add changed nothing: neither Count nor what the caller holds.
    EXPECT_EQ(lags.Count(), 100001);
    EXPECT_EQ(e, last);
    EXPECT_EQ(lags.GetEntry(100000).Pairs, 100000);
}

} // namespace
} // namespace kardel
