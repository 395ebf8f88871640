#pragma once
// A vector of plain values that keeps its first few in place, without an allocation.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace morvix::platform {

/// A growable array of trivially copyable values whose first `N` live inside the object, so
/// that the many short arrays of a hot path cost no allocation. The subset of `std::vector` the
/// library needs: size, indexing, iteration by pointer, `push_back`, `reserve` and
/// `shrink_to_fit`. Pointers into it are invalidated by any growth, as with a vector.
/// Plain object; not thread-safe.
template<typename T, std::size_t N>
class InlineVector final {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(N > 0);

public:
    InlineVector() = default;
    InlineVector(std::initializer_list<T> values)
    {
        reserve(values.size());
        for (const T& value : values)
            push_back(value);
    }
    InlineVector(const InlineVector& other) { append(other); }
    InlineVector(InlineVector&& other) noexcept { take(other); }
    InlineVector& operator=(const InlineVector& other)
    {
        if (this != &other) {
            m_size = 0;
            append(other);
        }
        return *this;
    }
    InlineVector& operator=(InlineVector&& other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~InlineVector() { release(); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }
    T* data() { return isOnHeap() ? m_heap : inlineData(); }
    const T* data() const { return isOnHeap() ? m_heap : inlineData(); }
    T* begin() { return data(); }
    T* end() { return data() + m_size; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + m_size; }
    T& operator[](std::size_t index) { return data()[index]; }
    const T& operator[](std::size_t index) const { return data()[index]; }

    void push_back(const T& value)
    {
        if (m_size == m_capacity) {
            // `value` may lie in this array: copied before the storage moves.
            T copy = value;
            grow(std::max<std::size_t>(std::size_t { m_capacity } * 2, N));
            new (data() + m_size++) T(copy);
            return;
        }
        new (data() + m_size++) T(value);
    }
    void reserve(std::size_t capacity)
    {
        if (capacity > m_capacity)
            grow(capacity);
    }
    /// Gives back what the values do not use: back in place when they fit there.
    void shrink_to_fit()
    {
        if (!isOnHeap() || m_size == m_capacity)
            return;
        T* heap = m_heap;
        if (m_size <= N) {
            m_capacity = N;
            copyValues(inlineData(), heap, m_size); // over the pointer, read above
        } else {
            m_heap = allocate(m_size);
            m_capacity = m_size;
            copyValues(m_heap, heap, m_size);
        }
        ::operator delete(heap);
    }

private:
    // The values live on the heap exactly when they outgrew their place: the pointer to them
    // then takes that place, and the two need no flag of their own.
    bool isOnHeap() const { return m_capacity > N; }
    T* inlineData() { return reinterpret_cast<T*>(m_inline); }
    const T* inlineData() const { return reinterpret_cast<const T*>(m_inline); }
    static T* allocate(std::size_t count)
    {
        if (count > kMaxCount)
            throw std::length_error("InlineVector: too many values");
        return static_cast<T*>(::operator new(count * sizeof(T)));
    }
    static void copyValues(T* to, const T* from, std::size_t count)
    {
        if (count)
            std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), count * sizeof(T));
    }
    void grow(std::size_t capacity)
    {
        T* heap = allocate(capacity);
        copyValues(heap, data(), m_size);
        if (isOnHeap())
            ::operator delete(m_heap);
        m_heap = heap;
        m_capacity = static_cast<std::uint32_t>(capacity);
    }
    void append(const InlineVector& other)
    {
        reserve(std::size_t { m_size } + other.m_size); // counted wide: the sum may pass 32 bits
        copyValues(data() + m_size, other.data(), other.m_size);
        m_size += other.m_size;
    }
    void take(InlineVector& other)
    {
        if (other.isOnHeap()) {
            m_heap = other.m_heap;
            m_capacity = other.m_capacity;
        } else {
            m_capacity = N;
            copyValues(inlineData(), other.inlineData(), other.m_size);
        }
        m_size = other.m_size;
        other.m_capacity = N;
        other.m_size = 0;
    }
    void release()
    {
        if (isOnHeap()) // most never leave their place inside; no call for them
            ::operator delete(m_heap);
        m_capacity = N;
        m_size = 0;
    }

    static constexpr std::size_t kMaxCount = std::numeric_limits<std::uint32_t>::max();
    static_assert(N <= kMaxCount);

    // Small, since hot paths keep tens of thousands of these side by side and walk them.
    union {
        alignas(T) unsigned char m_inline[N * sizeof(T)];
        T* m_heap;
    };
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = N;
};

} // namespace morvix::platform
