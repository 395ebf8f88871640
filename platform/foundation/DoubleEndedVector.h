#pragma once
// A vector whose elements leave and arrive cheaply at either end.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace morvix::platform {

/// An ordered array, like `std::vector`, with free places kept before its first element: an
/// element erased or inserted moves only the elements between it and the nearer end, so that
/// taking every element out, or putting them in one by one, at either end is linear where a
/// vector's is quadratic at the front. An insert in front that finds no free place makes as
/// many as there are elements; the free places are given back once they are twice as many.
///
/// The subset of `std::vector` the library needs: size, indexing, iteration (contiguous
/// iterators), `push_back`, `insert`, `erase` and `clear`, and `findNearEnds`, which searches
/// from both ends at once. Iterators and references are invalidated by any change, as with a
/// vector. A copy holds the elements only. Plain object; not thread-safe.
template<typename T>
class DoubleEndedVector final {
    using Slots = std::vector<T>;

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = typename Slots::iterator;
    using const_iterator = typename Slots::const_iterator;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    DoubleEndedVector() = default;
    DoubleEndedVector(const DoubleEndedVector& other)
        : m_slots(other.begin(), other.end())
    {
    }
    DoubleEndedVector(DoubleEndedVector&& other) noexcept
        : m_slots(std::move(other.m_slots))
        , m_first(std::exchange(other.m_first, 0))
    {
        other.m_slots.clear();
    }
    DoubleEndedVector& operator=(const DoubleEndedVector& other)
    {
        if (this != &other) {
            m_slots.assign(other.begin(), other.end());
            m_first = 0;
        }
        return *this;
    }
    DoubleEndedVector& operator=(DoubleEndedVector&& other) noexcept
    {
        if (this != &other) {
            m_slots = std::move(other.m_slots);
            m_first = std::exchange(other.m_first, 0);
            other.m_slots.clear();
        }
        return *this;
    }

    size_type size() const { return m_slots.size() - m_first; }
    bool empty() const { return size() == 0; }
    iterator begin() { return m_slots.begin() + offset(m_first); }
    iterator end() { return m_slots.end(); }
    const_iterator begin() const { return m_slots.begin() + offset(m_first); }
    const_iterator end() const { return m_slots.end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    T& operator[](size_type index) { return m_slots[m_first + index]; }
    const T& operator[](size_type index) const { return m_slots[m_first + index]; }
    T& front() { return m_slots[m_first]; }
    const T& front() const { return m_slots[m_first]; }
    T& back() { return m_slots.back(); }
    const T& back() const { return m_slots.back(); }

    void push_back(T value) { m_slots.push_back(std::move(value)); }

    /// Inserts `value` before `position`, moving the elements on the nearer side of it.
    iterator insert(const_iterator position, T value)
    {
        size_type index = indexOf(position);
        if (index >= size() / 2)
            return m_slots.insert(position, std::move(value));
        if (m_first == 0)
            makeFreePlacesInFront();
        --m_first;
        auto first = begin();
        std::move(first + 1, first + offset(index + 1), first);
        first[offset(index)] = std::move(value);
        return first + offset(index);
    }

    /// Erases the element at `position`, moving the elements on the nearer side of it; returns
    /// the position of the element that followed it.
    iterator erase(const_iterator position)
    {
        size_type index = indexOf(position);
        if (index >= size() / 2) {
            m_slots.erase(position);
        } else {
            auto first = begin();
            std::move_backward(first, first + offset(index), first + offset(index + 1));
            *first = T();
            ++m_first;
        }
        if (m_first > 2 * size())
            giveBackFreePlaces();
        return begin() + offset(index);
    }

    void clear()
    {
        m_slots.clear();
        m_first = 0;
    }

    /// An element that `matches`, searching from both ends at once, so that one near either
    /// end is found at once: `end()` when none does. Of several that match, the one nearest to
    /// its end.
    template<typename Predicate>
    const_iterator findNearEnds(const Predicate& matches) const
    {
        auto front = begin();
        auto back = end();
        while (front != back) {
            if (matches(*front))
                return front;
            --back;
            if (front == back)
                break;
            if (matches(*back))
                return back;
            ++front;
        }
        return end();
    }

    /// The elements in order, as a vector.
    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    friend bool operator==(const DoubleEndedVector& left, const DoubleEndedVector& right)
    {
        return std::equal(left.begin(), left.end(), right.begin(), right.end());
    }
    friend bool operator==(const DoubleEndedVector& left, const std::vector<T>& right)
    {
        return std::equal(left.begin(), left.end(), right.begin(), right.end());
    }

private:
    static std::ptrdiff_t offset(size_type index) { return static_cast<std::ptrdiff_t>(index); }
    size_type indexOf(const_iterator position) const { return static_cast<size_type>(position - begin()); }
    // As many free places as elements: the inserts in front that use them up pay for the move.
    void makeFreePlacesInFront()
    {
        size_type places = std::max<size_type>(size(), 1);
        Slots slots;
        slots.reserve(places + m_slots.size());
        slots.resize(places);
        std::move(m_slots.begin(), m_slots.end(), std::back_inserter(slots));
        m_slots = std::move(slots);
        m_first = places;
    }
    void giveBackFreePlaces()
    {
        m_slots.erase(m_slots.begin(), m_slots.begin() + offset(m_first));
        m_first = 0;
    }

    Slots m_slots;
    size_type m_first = 0; // free places before the first element, each holding a default T
};

} // namespace morvix::platform
