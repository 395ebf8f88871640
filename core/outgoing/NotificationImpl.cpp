/*
 * Keeps one target's operations in recording order. Property changes gather in the trailing set
 * operation, while each call, event or answer is appended as its own operation and sends the whole
 * message at once. A wait mark, once given, is copied onto every call, event and answer recorded
 * after it.
 */
#include "core/outgoing/NotificationImpl.h"

namespace morvix {

std::shared_ptr<NotificationImpl> NotificationImpl::create(std::string target)
{
    return std::make_shared<NotificationImpl>(Key(), std::move(target));
}

NotificationImpl::NotificationImpl(Key, std::string target)
    : m_target(std::move(target))
{
}

MessageOperation& NotificationImpl::lastSet()
{
    MessageOperation* last = m_operations.last();
    // A new set starts when the message is empty or ends in a call or event, which gives shapes
    // like [set, notify, set].
    if (!last || !last->isSet()) {
        m_operations.append(MessageOperation());
        last = m_operations.last();
    }
    return *last;
}

NotificationImpl& NotificationImpl::attributeChanged(platform::Value value, const std::string& key)
{
    lastSet().setObject(std::move(value), key);
    return *this;
}

NotificationImpl& NotificationImpl::floatingPointChanged(double value, const std::string& key)
{
    // The FloatingPoint mark keeps a whole value such as 2.0 from going out as the integer 2.
    lastSet().setObject(value, key, MessageOperation::Number::FloatingPoint);
    return *this;
}

NotificationImpl& NotificationImpl::call(const std::string& method, platform::Value parameters)
{
    return record(MessageOperation::Kind::Call, method, std::move(parameters));
}

NotificationImpl& NotificationImpl::fireEvent(const std::string& event, platform::Value attributes)
{
    return record(MessageOperation::Kind::Notify, event, std::move(attributes));
}

NotificationImpl& NotificationImpl::record(MessageOperation::Kind kind, const std::string& name, platform::Value attributes)
{
    MessageOperation operation(kind, name, std::move(attributes));
    if (m_waitMark)
        operation.setWaitMark(m_waitMark);
    m_operations.append(std::move(operation));
    // The send comes after the append, so this operation leaves together with everything recorded
    // before it.
    send();
    return *this;
}

NotificationImpl& NotificationImpl::recordAnswer(MessageOperation answer, std::shared_ptr<const MessageOperation::Failure> failure)
{
    if (m_waitMark)
        answer.setWaitMark(m_waitMark);
    answer.setFailure(std::move(failure));
    m_operations.append(std::move(answer));
    send();
    return *this;
}

NotificationImpl& NotificationImpl::markWaiting(std::shared_ptr<const void> mark)
{
    m_waitMark = std::move(mark);
    return *this;
}

NotificationImpl& NotificationImpl::fireSelection()
{
    return fireEvent("Selection");
}

NotificationImpl& NotificationImpl::fireDefaultSelection()
{
    return fireEvent("DefaultSelection");
}

std::string NotificationImpl::description() const
{
    std::string text;
    // One line per operation, joined by newlines, for example "set: {...}" followed by "notify:
    // Selection, {}".
    for (const auto& operation : m_operations.items()) {
        if (!text.empty())
            text += '\n';
        text += operation.description();
    }
    return text;
}

} // namespace morvix
