// Tests of the parameterised error texts, whose wording every user of them relies on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/data/Errors.h"

namespace kardel {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

TEST(ErrorMessagesTest, ListIndexMessageWritesTheIndexInDecimal)
{
    EXPECT_EQ(ListIndexMessage(7), "List index out of bounds (7)");
    EXPECT_EQ(ListIndexMessage(-1), "List index out of bounds (-1)");
    EXPECT_EQ(ListIndexMessage(INT32_MIN), "List index out of bounds (-2147483648)");
    EXPECT_THAT([] { throw ListIndexError(100001); }, ThrowsMessage<KardelError>(StrEq("List index out of bounds (100001)")));
}

TEST(ErrorMessagesTest, InvalidFloatMessageQuotesTheTextAsItStands)
{
    EXPECT_EQ(InvalidFloatMessage("1,5"), "'1,5' is not a valid floating point value");
    EXPECT_EQ(InvalidFloatMessage(""), "'' is not a valid floating point value");
    // A text holding the placeholder itself is quoted, not substituted again.
    EXPECT_EQ(InvalidFloatMessage("%s%d"), "'%s%d' is not a valid floating point value");
    EXPECT_THAT([] { throw ConversionError("abc"); }, ThrowsMessage<KardelError>(StrEq("'abc' is not a valid floating point value")));
}

} // namespace
} // namespace kardel
