/*
 * Estimates the compact JSON weight of a Value by a recursive walk. `of` starts `measure` at depth
 * zero, texts go through `ofText`, and each container adds its own floor to the sizes of its
 * children, counting those past the depth limit as the floor alone.
 */
#include "platform/foundation/ValueSize.h"

#include <algorithm>

namespace morvix::platform {

namespace {

std::size_t measure(const Value& value, int depth)
{
    switch (value.type()) {
    case Value::value_t::string:
        return ValueSize::ofText(value.get_ref<const std::string&>());
    case Value::value_t::binary:
        // Base64 length plus two quotes, raised to the floor: 5 bytes give 4 * ((5 + 2) / 3) + 2 =
        // 10, so 16 is returned.
        return std::max(ValueSize::kLeastBytes, 4 * ((value.get_binary().size() + 2) / 3) + 2);
    case Value::value_t::array: {
        std::size_t total = ValueSize::kLeastBytes;
        for (const auto& element : value.get_ref<const Value::array_t&>())
            total += depth < ValueSize::kMeasuredDepth ? measure(element, depth + 1) : ValueSize::kLeastBytes;
        return total;
    }
    case Value::value_t::object: {
        std::size_t total = ValueSize::kLeastBytes;
        for (const auto& [key, member] : value.get_ref<const Value::object_t&>())
            total += ValueSize::ofText(key) + (depth < ValueSize::kMeasuredDepth ? measure(member, depth + 1) : ValueSize::kLeastBytes);
        return total;
    }
    case Value::value_t::null:
    case Value::value_t::boolean:
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
    case Value::value_t::discarded:
        return ValueSize::kLeastBytes;
    }
    // Reached only for a type value that the switch does not list.
    return ValueSize::kLeastBytes;
}

} // namespace

std::size_t ValueSize::of(const Value& value)
{
    return measure(value, 0);
}

std::size_t ValueSize::ofText(std::string_view text)
{
    return std::max(kLeastBytes, text.size() + 2);
}

} // namespace morvix::platform
