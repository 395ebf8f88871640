// The short arrays of the layout's expressions: in place while they fit, on the heap after.

#include "platform/foundation/InlineVector.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace morvix::platform {
namespace {

struct Pair {
    int key = 0;
    double value = 1;
};

std::vector<int> keys(const InlineVector<Pair, 2>& values)
{
    std::vector<int> result;
    for (const Pair& pair : values)
        result.push_back(pair.key);
    return result;
}

TEST(InlineVectorTest, KeepsEveryValueThroughGrowthCopiesMovesAndShrinking)
{
    InlineVector<Pair, 2> values { { 1, 0.5 }, { 2, 0.25 } };
    EXPECT_EQ(values.capacity(), 2u);
    // A value of the array itself pushed while the array grows.
    values.push_back(values[0]);
    values.push_back({ 4, 4 });
    ASSERT_EQ(keys(values), (std::vector<int> { 1, 2, 1, 4 }));
    EXPECT_EQ(values[2].value, 0.5);

    InlineVector<Pair, 2> copy = values;
    copy[0].key = 9;
    EXPECT_EQ(values[0].key, 1) << "a copy owns its values";
    InlineVector<Pair, 2> moved = std::move(copy);
    EXPECT_EQ(keys(moved), (std::vector<int> { 9, 2, 1, 4 }));
    EXPECT_TRUE(copy.empty());
    copy.push_back({ 5, 5 });
    EXPECT_EQ(keys(copy), (std::vector<int> { 5 })) << "a moved-from array is usable again";

    // Short arrays move in place; copying one over a long one keeps only its values.
    InlineVector<Pair, 2> shortOne { { 7, 7 } };
    InlineVector<Pair, 2> target = values;
    target = shortOne;
    EXPECT_EQ(keys(target), (std::vector<int> { 7 }));
    target = std::move(values);
    EXPECT_EQ(keys(target), (std::vector<int> { 1, 2, 1, 4 }));
    target = std::move(shortOne);
    EXPECT_EQ(keys(target), (std::vector<int> { 7 }));

    // Shrinking gives the heap back once the values fit in place again.
    InlineVector<Pair, 2> grown;
    for (int key = 0; key < 9; ++key)
        grown.push_back({ key, double(key) });
    EXPECT_GE(grown.capacity(), 9u);
    grown.shrink_to_fit();
    EXPECT_EQ(grown.capacity(), 9u);
    InlineVector<Pair, 2> few;
    few.reserve(8);
    few.push_back({ 3, 3 });
    few.shrink_to_fit();
    EXPECT_EQ(few.capacity(), 2u);
    EXPECT_EQ(keys(few), (std::vector<int> { 3 }));
}

} // namespace
} // namespace morvix::platform
