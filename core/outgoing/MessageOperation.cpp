/*
 * Builds and renders one outgoing operation. A set collects properties through setObject, while a
 * call or notify gets its name and attributes when it is constructed. map gives either shape as
 * one value, toOperationArray wraps it with kind and target for the wire, and failureOperation
 * turns an answer's stored Failure into a replacement operation.
 */
#include "core/outgoing/MessageOperation.h"

#include "core/outgoing/WireOperation.h"

#include <cassert>

namespace morvix {

// Null attributes become {}, so map and the wire array carry an object for a call or event that
// was given none.
MessageOperation::MessageOperation(Kind kind, std::string name, platform::Value attributes)
    : m_kind(kind)
    , m_name(std::move(name))
    , m_attributes(attributes.is_null() ? platform::Value::object() : std::move(attributes))
{
    assert(kind != Kind::Set && "a set is made empty and filled by setObject");
}

MessageOperation::~MessageOperation()
{
    WireOperation::dismantle(m_attributes);
    for (auto& property : m_properties.items())
        WireOperation::dismantle(property.second);
}

void MessageOperation::setObject(platform::Value value, const std::string& key, Number number)
{
    assert(isSet() && "only a set records properties");
    // The mark is updated for every recording, so a repeated key ends up with the newest call's
    // mark.
    markFloatingPoint(m_floatingPointKeys, key, number == Number::FloatingPoint);
    // A linear search over the properties; replacing in place keeps the order in which each key
    // was first recorded.
    for (auto& property : m_properties.items()) {
        if (property.first == key) {
            property.second = std::move(value);
            return;
        }
    }
    m_properties.append(Property(key, std::move(value)));
}

MessageOperation MessageOperation::failureOperation(const std::string& reason) const
{
    assert(m_failure && "only an answer has a failure");
    // Stored attributes that are not an object give way to {}, so the reason can be added as a
    // member.
    platform::Value attributes = m_failure->attributes.is_object() ? m_failure->attributes : platform::Value::object();
    if (!m_failure->reasonKey.empty())
        attributes[m_failure->reasonKey] = reason;
    return MessageOperation(m_failure->kind, m_failure->name, std::move(attributes));
}

platform::Value MessageOperation::map() const
{
    if (!isSet())
        return m_attributes;
    platform::Value properties = platform::Value::object();
    auto& members = properties.get_ref<platform::Value::object_t&>();
    members.reserve(m_properties.items().size());
    for (const auto& [key, value] : m_properties.items())
        members.Container::emplace_back(key, value); // each key is there once
    return properties;
}

platform::Value MessageOperation::toOperationArray(const std::string& target) const
{
    platform::Value array = platform::Value::array();
    auto& elements = array.get_ref<platform::Value::array_t&>();
    // At most four elements: kind, target, name (absent for a set) and the map.
    elements.reserve(4);
    elements.emplace_back(kindName(m_kind));
    elements.emplace_back(target);
    if (!isSet())
        elements.emplace_back(m_name);
    elements.emplace_back(map());
    return array;
}

const std::string& MessageOperation::kindName(Kind kind)
{
    static const std::string names[] = { "set", "notify", "call" };
    // Indexed by the enum's order Set, Notify, Call, so this array must keep that order.
    return names[static_cast<int>(kind)];
}

std::string MessageOperation::description() const
{
    if (isSet())
        return "set: " + platform::describe(map());
    return kindName(m_kind) + ": " + m_name + ", " + platform::describe(m_attributes);
}

} // namespace morvix
