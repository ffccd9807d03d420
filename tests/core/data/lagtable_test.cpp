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
void Fill(LagTable& lags, int n)
{
    // The pointer is set anew by each add, and the entry is then written in place. Pass i fills
    // index i - 1, so i = 2 puts distance 20, gamma 1.0 and pairs 200 at index 1. With n = 0 the
    // table stays empty.
    for (int i = 1; i <= n; ++i) {
        LagEntry* e = nullptr;
        lags.add(e);
        e->distance = 10.0 * i;
        e->gamma = 0.5 * i;
        e->pairs = 100 * i;
    }
}

// Compares exactly, without a tolerance, since the expected values are stored unchanged and not
// computed by the table. The three checks are non-fatal, so one wrong entry reports every field
// that differs.
void ExpectEntry(const LagEntry& e, double distance, double gamma, std::int32_t pairs)
{
    EXPECT_EQ(e.distance, distance);
    EXPECT_EQ(e.gamma, gamma);
    EXPECT_EQ(e.pairs, pairs);
}

TEST(TlagTest, AddOnEmptyTableReturnsOneAndHandsOutZeroFilledEntry)
{
    LagTable lags;
    EXPECT_EQ(lags.count(), 0);
    LagEntry* e = nullptr;
    EXPECT_EQ(lags.add(e), 1);
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(e, nullptr);
    ExpectEntry(*e, 0, 0, 0);
    ExpectEntry(lags.at(0), 0, 0, 0);
    EXPECT_EQ(lags.add(e), 2);
}

TEST(TlagTest, WritesThroughTheHandedOutEntryAreInTheTable)
{
    LagTable lags;
    Fill(lags, 3);
    ExpectEntry(lags.at(1), 20, 1.0, 200);
    ASSERT_EQ(lags.entries().size(), 3u);
    ExpectEntry(lags.entries()[2], 30, 1.5, 300);
}

TEST(TlagTest, IndexOutsideTheTableRaisesListErrorWithTheIndex)
{
    struct Case { const char* Name; int Entries; std::int32_t Index; const char* Message; };
    constexpr Case kCases[] = {
        {"minus one", 7, -1, "List index out of bounds (-1)"},
        {"at Count", 7, 7, "List index out of bounds (7)"},
        {"far beyond", 7, 100000, "List index out of bounds (100000)"},
        {"zero on empty table", 0, 0, "List index out of bounds (0)"},
        {"most negative", 1, INT32_MIN, "List index out of bounds (-2147483648)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.Name);
        LagTable lags;
        Fill(lags, c.Entries);
        // The cast to void drops the returned entry on purpose, as only the exception matters
        // here.
        EXPECT_THAT([&] { (void)lags.at(c.Index); }, ThrowsMessage<ListIndexError>(StrEq(c.Message)));
        const LagEntry other{1, 2, 3};
        // Reading and writing must refuse the same index with the same text, and the write must do
        // so before it stores anything.
        EXPECT_THAT([&] { lags.setAt(c.Index, other); }, ThrowsMessage<ListIndexError>(StrEq(c.Message)));
        // Nothing was written anywhere.
        EXPECT_EQ(lags.count(), c.Entries);
        // The expected values repeat the formulas of Fill with i + 1, as Fill counts from 1. For
        // the case with an empty table the loop has nothing to check.
        for (int i = 0; i < c.Entries; ++i) ExpectEntry(lags.at(i), 10.0 * (i + 1), 0.5 * (i + 1), 100 * (i + 1));
    }
}

TEST(TlagTest, GetEntryReturnsACopy)
{
    LagTable lags;
    Fill(lags, 2);
    LagEntry copy = lags.at(1);
    copy.gamma = 99;
    copy.pairs = -5;
    ExpectEntry(lags.at(1), 20, 1.0, 200);
    ExpectEntry(copy, 20, 99, -5);
}

TEST(TlagTest, PutEntryOverwritesOnlyThatEntryWithACopy)
{
    LagTable lags;
    Fill(lags, 3);
    LagEntry e{12.5, 0.125, 42};
    lags.setAt(1, e);
    e.gamma = 7;  // the table holds its own copy
    ExpectEntry(lags.at(1), 12.5, 0.125, 42);
    ExpectEntry(lags.at(0), 10, 0.5, 100);
    ExpectEntry(lags.at(2), 30, 1.5, 300);
}

TEST(TlagTest, ClearEmptiesTheTableAndTheNextAddStartsAgainFromZero)
{
    LagTable lags;
    lags.clear();  // on an empty table: nothing to do
    EXPECT_EQ(lags.count(), 0);

    Fill(lags, 5);
    lags.clear();
    EXPECT_EQ(lags.count(), 0);
    EXPECT_TRUE(lags.entries().empty());
    // After clear even index 0 is out of bounds, although an entry was stored there before.
    EXPECT_THROW((void)lags.at(0), ListIndexError);

    // The slot of the earlier first entry is handed out again, zero-filled.
    LagEntry* e = nullptr;
    // The return value is the new count, so 1 here shows that counting restarts; without the clear
    // it would be 6.
    EXPECT_EQ(lags.add(e), 1);
    ExpectEntry(*e, 0, 0, 0);
}

TEST(TlagTest, EntriesNeverMoveWhileTheTableFillsUp)
{
    LagTable lags;
    LagEntry* first = nullptr;
    lags.add(first);
    first->distance = 3.25;
    const LagEntry* block = lags.entries().data();
    LagEntry* e = nullptr;
    // Adds 4999 entries after the first, 5000 in all. A block that grew by reallocation would move
    // on the way and leave the pointer first dangling.
    for (int i = 1; i < 5000; ++i) lags.add(e);
    EXPECT_EQ(lags.entries().data(), block);
    EXPECT_EQ(&lags.entries()[0], first);
    EXPECT_EQ(first->distance, 3.25);
    lags.clear();
    lags.add(e);
    // Clear must keep the block too, so that the first add after it hands out the same address as
    // before.
    EXPECT_EQ(e, first);
}

TEST(TlagTest, HoldsCapacityEntriesAndRaisesListErrorOnTheNextAdd)
{
    LagTable lags;
    LagEntry* e = nullptr;
    LagEntry* last = nullptr;
    for (std::int32_t i = 0; i < LagTable::kCapacity; ++i) {
        // Fatal, so that a wrong count stops the test at once instead of reporting up to 100001
        // failures.
        ASSERT_EQ(lags.add(e), i + 1);
        e->pairs = i;
        last = e;
    }
    EXPECT_EQ(lags.count(), 100001);
    // The index in the text is the one the refused entry would have had: with 100001 entries the
    // last valid index is 100000.
    EXPECT_THAT([&] { lags.add(e); }, ThrowsMessage<ListIndexError>(StrEq("List index out of bounds (100001)")));
    // The failed Add changed nothing: neither Count nor what the caller holds.
    EXPECT_EQ(lags.count(), 100001);
    // The pointer is passed by reference, so add has to raise before it assigns to it.
    EXPECT_EQ(e, last);
    EXPECT_EQ(lags.at(100000).pairs, 100000);
}

} // namespace
} // namespace kardel
