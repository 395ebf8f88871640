/*
 * Turns wire arrays and recorded operations into `WireOperation` parts, writes them back as
 * arrays, and merges later sets into earlier ones. `fromArray` and `fromRecorded` fill the parts
 * and set `bytes` through `measure`. `fold` and `foldProperty` then keep `bytes` up to date step
 * by step instead of measuring again. The destructor empties `map` and `array` a few levels deep
 * before their members are destroyed.
 */
#include "core/outgoing/WireOperation.h"

#include "platform/foundation/ValueSize.h"

#include <algorithm>

namespace morvix {

namespace {

bool isTextAt(const platform::Value& array, std::size_t index)
{
    return array[index].is_string();
}

// Deep enough for what the library sends (a set's properties holding an array of points),
// shallow enough that the recursion stays small for any value.
constexpr int kDismantledLevels = 4;

// Empties the children before their parent, and leaves anything at level zero untouched. With four
// levels, a set's map holding an array of points clears the map, the array, each point and each
// point's members, in that order.
void dismantleLevels(platform::Value& value, int levels)
{
    if (levels == 0)
        return;
    if (auto* items = value.get_ptr<platform::Value::array_t*>()) {
        for (auto& item : *items)
            dismantleLevels(item, levels - 1);
        items->clear();
    } else if (auto* members = value.get_ptr<platform::Value::object_t*>()) {
        for (auto& member : *members)
            dismantleLevels(member.second, levels - 1);
        members->clear();
    }
}

} // namespace

WireOperation::~WireOperation()
{
    dismantle(map);
    dismantle(array);
}

void WireOperation::dismantle(platform::Value& value)
{
    dismantleLevels(value, kDismantledLevels);
}

WireOperation WireOperation::fromArray(platform::Value array)
{
    WireOperation operation;
    // Requires at least three elements and two leading strings. For example,
    // ["notify","w1","click",{}] becomes Notify with target "w1" and name "click".
    // ["set","w1",{},5] has four elements, so it stays `Other`.
    const bool shaped = array.is_array() && array.size() >= 3 && isTextAt(array, 0) && isTextAt(array, 1);
    const std::string* kind = shaped ? &array[0].get_ref<const std::string&>() : nullptr;
    if (kind && *kind == "set" && array.size() == 3 && array[2].is_object()) {
        operation.kind = Kind::Set;
    } else if (kind && (*kind == "notify" || *kind == "call") && array.size() == 4 && isTextAt(array, 2)
        && array[3].is_object()) {
        operation.kind = *kind == "notify" ? Kind::Notify : Kind::Call;
        // Moving out of `array` is fine here because the parameter is a local copy that is dropped
        // afterwards.
        operation.name = std::move(array[2].get_ref<std::string&>());
    } else {
        operation.array = std::move(array);
        operation.bytes = operation.measure();
        return operation;
    }
    operation.target = std::move(array[1].get_ref<std::string&>());
    // The object is the last element, at index 2 for a set and at index 3 for a notify or a call.
    operation.map = std::move(array.back());
    operation.bytes = operation.measure();
    return operation;
}

namespace {

WireOperation::Kind wireKind(MessageOperation::Kind kind)
{
    switch (kind) {
    case MessageOperation::Kind::Set:
        return WireOperation::Kind::Set;
    case MessageOperation::Kind::Notify:
        return WireOperation::Kind::Notify;
    case MessageOperation::Kind::Call:
        return WireOperation::Kind::Call;
    }
    return WireOperation::Kind::Other;
}

platform::Value setMap(std::span<const MessageOperation::Property> properties, std::size_t room)
{
    platform::Value map = platform::Value::object();
    auto& members = map.get_ref<platform::Value::object_t&>();
    // Reserving up front means later folds up to `room` members do not reallocate. Because
    // `properties` holds each key once, the underlying container's `emplace_back` can skip the
    // duplicate lookup.
    members.reserve(std::max(properties.size(), room));
    for (const auto& [key, value] : properties)
        members.Container::emplace_back(key, value); // a set records each key once
    return map;
}

} // namespace

WireOperation WireOperation::fromRecorded(const MessageOperation& recorded, const std::string& target, std::size_t setRoom)
{
    // A notify or call whose attributes are not an object goes through the array path, so it can
    // end up as `Other`.
    if (!recorded.isSet() && !recorded.getAttributes().is_object()) {
        auto operation = fromArray(recorded.toOperationArray(target));
        operation.waitMark = recorded.waitMark();
        return operation;
    }
    WireOperation operation;
    operation.kind = wireKind(recorded.kind());
    operation.target = target;
    operation.name = recorded.name();
    operation.map = recorded.isSet() ? setMap(recorded.properties(), setRoom) : recorded.getAttributes();
    auto floatingPoint = recorded.floatingPointKeys();
    operation.floatingPointKeys.assign(floatingPoint.begin(), floatingPoint.end());
    operation.waitMark = recorded.waitMark();
    operation.bytes = operation.measure();
    return operation;
}

platform::Value WireOperation::toArray() const
{
    if (kind == Kind::Other)
        return array;
    platform::Value result = platform::Value::array();
    auto& elements = result.get_ref<platform::Value::array_t&>();
    elements.reserve(4);
    elements.emplace_back(kindName(kind));
    elements.emplace_back(target);
    if (kind != Kind::Set)
        elements.emplace_back(name);
    elements.emplace_back(map);
    return result;
}

std::size_t WireOperation::measure() const
{
    if (kind == Kind::Other)
        return platform::ValueSize::of(array);
    // The name is left out of a set's measure, just as `toArray` leaves it out of a set's array.
    std::size_t total = platform::ValueSize::kLeastBytes + platform::ValueSize::ofText(kindName(kind))
        + platform::ValueSize::ofText(target) + platform::ValueSize::of(map);
    return kind == Kind::Set ? total : total + platform::ValueSize::ofText(name);
}

const std::string& WireOperation::kindName(Kind kind)
{
    static const std::string names[] = { "set", "notify", "call", "" };
    // This table is indexed in enum order, so `Other` maps to the empty fourth entry.
    return names[static_cast<int>(kind)];
}

bool WireOperation::isFloatingPoint(std::string_view key) const
{
    return std::find(floatingPointKeys.begin(), floatingPointKeys.end(), key) != floatingPointKeys.end();
}

void WireOperation::fold(WireOperation&& later)
{
    // Each value is moved out of `later`, which leaves that map's values moved-from.
    for (auto& [key, value] : later.map.get_ref<platform::Value::object_t&>())
        foldProperty(key, std::move(value), later.floatingPointKeys);
}

void WireOperation::foldProperty(const std::string& key, platform::Value value, std::span<const std::string> floatingPoint)
{
    // Marks are rare: a fold between unmarked sets looks at none.
    if (!floatingPointKeys.empty() || !floatingPoint.empty())
        markFloatingPoint(floatingPointKeys, key, std::ranges::find(floatingPoint, key) != floatingPoint.end());
    // Example: with `bytes` at 100, replacing a 10-byte value with a 12-byte one gives 100 + 12 -
    // 10 = 102. A new key also adds the size of its text.
    bytes += platform::ValueSize::of(value);
    auto& members = map.get_ref<platform::Value::object_t&>();
    auto found = members.find(key);
    if (found == members.end()) {
        bytes += platform::ValueSize::ofText(key);
        members.Container::emplace_back(key, std::move(value)); // not there yet
        return;
    }
    // Clamping keeps `bytes` from wrapping below zero if it ever falls short of the old value's
    // size.
    bytes -= std::min(bytes, platform::ValueSize::of(found->second));
    found->second = std::move(value);
}

void markFloatingPoint(std::vector<std::string>& keys, const std::string& key, bool floatingPoint)
{
    auto found = std::find(keys.begin(), keys.end(), key);
    // Both branches keep each key at most once, whatever order the calls come in.
    if (floatingPoint && found == keys.end())
        keys.push_back(key);
    else if (!floatingPoint && found != keys.end())
        keys.erase(found);
}

bool WireOperation::isEquivalent(const WireOperation& other) const
{
    if (kind != other.kind)
        return false;
    // An `Other` has no parts, so the whole arrays are compared instead.
    if (kind == Kind::Other)
        return platform::valuesEqual(array, other.array);
    return target == other.target && name == other.name && platform::valuesEqual(map, other.map);
}

} // namespace morvix
