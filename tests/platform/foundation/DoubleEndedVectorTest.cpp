// The list behind a view's subviews and an object's children: the same order as a vector under
// every edit, with the free places before it never showing.

#include "platform/foundation/DoubleEndedVector.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace morvix::platform {
namespace {

using Shared = std::shared_ptr<int>;

std::vector<int> valuesOf(const DoubleEndedVector<Shared>& list)
{
    std::vector<int> values;
    for (const auto& entry : list)
        values.push_back(*entry);
    return values;
}

std::vector<int> valuesOf(const std::vector<Shared>& list)
{
    std::vector<int> values;
    for (const auto& entry : list)
        values.push_back(*entry);
    return values;
}

TEST(DoubleEndedVectorTest, EditsAtEitherEndAndInTheMiddleKeepTheOrderOfAVector)
{
    // Random inserts and erases, mostly near the front (where the free places come into play),
    // checked against a vector after every step; the seed is fixed, so every run is the same.
    std::mt19937 random(7);
    DoubleEndedVector<Shared> list;
    std::vector<Shared> model;
    int next = 0;
    for (int step = 0; step < 4000; ++step) {
        auto pick = [&](std::size_t count) {
            std::uniform_int_distribution<std::size_t> where(0, count);
            std::size_t index = where(random);
            return random() % 2 ? std::min(index, std::size_t(2)) : index;
        };
        if (model.empty() || random() % 5 < 3) {
            std::size_t index = pick(model.size());
            auto value = std::make_shared<int>(next++);
            auto placed = list.insert(list.begin() + std::ptrdiff_t(index), value);
            model.insert(model.begin() + std::ptrdiff_t(index), value);
            ASSERT_EQ(*placed, value);
        } else {
            std::size_t index = std::min(pick(model.size()), model.size() - 1);
            auto following = list.erase(list.begin() + std::ptrdiff_t(index));
            model.erase(model.begin() + std::ptrdiff_t(index));
            ASSERT_EQ(following - list.begin(), std::ptrdiff_t(index));
        }
        ASSERT_EQ(valuesOf(list), valuesOf(model)) << "after step " << step;
    }
    EXPECT_TRUE(list == model);
    EXPECT_EQ(list.toVector(), model);

    // A list emptied from the front releases what it held, and what is left works as before.
    ASSERT_GT(model.size(), 100u);
    int last = *model.back();
    model.clear();
    std::weak_ptr<int> first = list.front();
    while (list.size() > 1)
        list.erase(list.begin());
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(*list.front(), last);
    list.insert(list.begin(), std::make_shared<int>(-1));
    EXPECT_EQ(valuesOf(list), (std::vector<int> { -1, last }));

    // Copies and moves carry the elements only, in order.
    auto copy = list;
    auto moved = std::move(list);
    EXPECT_TRUE(copy == moved);
    EXPECT_TRUE(list.empty());
    list = copy;
    EXPECT_EQ(valuesOf(list), valuesOf(copy));
}

// Counts the moves of every element, the work a vector's insert or erase at the front repeats.
struct Counted {
    static inline std::size_t moves = 0;
    int value = 0;
    Counted() = default;
    explicit Counted(int number) : value(number) { }
    Counted(const Counted&) = default;
    Counted(Counted&& other) noexcept : value(other.value) { ++moves; }
    Counted& operator=(const Counted&) = default;
    Counted& operator=(Counted&& other) noexcept
    {
        value = other.value;
        ++moves;
        return *this;
    }
};

TEST(DoubleEndedVectorTest, FillingAndEmptyingAtTheFrontMovesEachElementAFewTimes)
{
    constexpr int kCount = 4000;
    DoubleEndedVector<Counted> list;
    Counted::moves = 0;
    for (int value = 0; value < kCount; ++value)
        list.insert(list.begin(), Counted(value));
    EXPECT_LT(Counted::moves, std::size_t(8 * kCount)); // a vector: about kCount * kCount / 2
    ASSERT_EQ(list.size(), std::size_t(kCount));
    EXPECT_EQ(list.front().value, kCount - 1);
    EXPECT_EQ(list.back().value, 0);

    Counted::moves = 0;
    for (int value = kCount - 1; value > 0; --value) {
        ASSERT_EQ(list.front().value, value);
        list.erase(list.begin());
    }
    EXPECT_LT(Counted::moves, std::size_t(8 * kCount));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().value, 0);
}

TEST(DoubleEndedVectorTest, FindsFromBothEndsAndReportsAMiss)
{
    DoubleEndedVector<Shared> list;
    for (int value = 0; value < 7; ++value)
        list.push_back(std::make_shared<int>(value));
    list.erase(list.begin()); // a free place in front
    for (int value = 1; value < 7; ++value) {
        auto found = list.findNearEnds([&](const Shared& entry) { return *entry == value; });
        ASSERT_NE(found, list.end());
        EXPECT_EQ(**found, value);
    }
    EXPECT_EQ(list.findNearEnds([](const Shared& entry) { return *entry == 0; }), list.end());
    DoubleEndedVector<Shared> empty;
    EXPECT_EQ(empty.findNearEnds([](const Shared&) { return true; }), empty.end());
}

} // namespace
} // namespace morvix::platform
