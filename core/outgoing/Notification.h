#pragma once
// The builder of one object's outgoing property changes, calls and events.

#include "core/base/WireDeclarations.h"
#include "core/outgoing/Message.h"
#include "core/outgoing/MessageOperation.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <span>
#include <string>

namespace morvix {

/// A message for one target (an object id, or the type name of a service object) that records
/// property changes, calls and events in order. Property changes recorded one after another
/// fill one set operation; a call or an event in between starts a new one, so a message can
/// hold [set, notify, set]. The recording operations return the message so that calls chain:
///
///     Notifications::forObject(id)->attributeChanged(true, "selection").schedule();
///     Notifications::forObject(id)->attributeChanged(12, "value").fireSelection();
///
/// `attributeChanged` hands nothing on; the caller follows with `store`, `schedule` or `send`.
/// `call`, `fireEvent`, `fireSelection` and `fireDefaultSelection` send the message at once,
/// together with whatever was recorded before them.
///
/// A server binding recognises a message for one target with
/// `std::dynamic_pointer_cast<Notification>`. Filled and handed on by one thread at a time.
class Notification : public Message {
public:
    /// Records `value` for the property `key`: into the last operation when that is a set
    /// operation (a later value for the same key replaces the earlier one), otherwise into a new
    /// set operation. Sends nothing.
    virtual Notification& attributeChanged(platform::Value value, const std::string& key) = 0;
    /// Records `value` for the property `key` as `attributeChanged` does, as a number that is
    /// floating-point by its nature: written with a fraction even when whole ("2.0", "-60.0"),
    /// where a whole number recorded by `attributeChanged` goes out as an integer. The mark
    /// belongs to this recorded value only; a later `attributeChanged` of the key drops it.
    virtual Notification& floatingPointChanged(double value, const std::string& key) = 0;
    /// Records a call of `method` with a copy of `parameters` (null gives {}), then sends.
    virtual Notification& call(const std::string& method, platform::Value parameters = nullptr) = 0;
    /// Records the event `event` with a copy of `attributes` (null gives {}), then sends.
    virtual Notification& fireEvent(const std::string& event, platform::Value attributes = nullptr) = 0;
    /// Gives every call and event recorded after this `mark`: a queue that takes one in keeps
    /// the mark with it until it has left for the peer, or was dropped (an equal one queued
    /// after it, a queue that was full or reset); a binding that hands it on at once keeps
    /// nothing. So the holder of a weak pointer to the mark learns whether one still waits:
    /// what repeats by itself (a timer's "Run") queues no second copy behind the first. Null
    /// marks nothing.
    virtual Notification& markWaiting(std::shared_ptr<const void> mark) = 0;
    /// `fireEvent("Selection")`.
    virtual Notification& fireSelection() = 0;
    /// `fireEvent("DefaultSelection")`.
    virtual Notification& fireDefaultSelection() = 0;

    /// Sends the declared event (or call) with `attributes` (null gives {}): what remote-object
    /// classes use, so that what they send is what their wire table declares.
    Notification& fire(const EventDeclaration& event, platform::Value attributes = nullptr)
    {
        if (event.operation == EventDeclaration::Operation::Call)
            return call(std::string(event.name), std::move(attributes));
        return fireEvent(std::string(event.name), std::move(attributes));
    }
    /// Sends the declared event (or call) with `attributes` (null gives {}) as the answer to a
    /// call the peer made. A binding that cannot take the answer (a queue at its bound, see
    /// `ServerBinding`) sends the declared `failure` with `failureAttributes` in its place, the
    /// reason why under `reasonKey` when one is given: the peer hears one or the other.
    Notification& answer(const EventDeclaration& event, platform::Value attributes, const EventDeclaration& failure,
        platform::Value failureAttributes = nullptr, std::string reasonKey = {})
    {
        auto fallback = std::make_shared<MessageOperation::Failure>();
        fallback->kind = operationKind(failure);
        fallback->name = failure.name;
        fallback->attributes = failureAttributes.is_null() ? platform::Value::object() : std::move(failureAttributes);
        fallback->reasonKey = std::move(reasonKey);
        return recordAnswer(MessageOperation(operationKind(event), std::string(event.name), std::move(attributes)), std::move(fallback));
    }
    /// Records `answer`, a call or an event, with the failure that goes in its place where it
    /// cannot be taken (`answer`), then sends.
    virtual Notification& recordAnswer(MessageOperation answer, std::shared_ptr<const MessageOperation::Failure> failure) = 0;
    /// `attributeChanged` of the declared reported property.
    Notification& report(const ReportDeclaration& property, platform::Value value)
    {
        return attributeChanged(std::move(value), std::string(property.name));
    }
    /// `floatingPointChanged` of the declared reported property.
    Notification& reportFloatingPoint(const ReportDeclaration& property, double value)
    {
        return floatingPointChanged(value, std::string(property.name));
    }

    /// The recorded operations, in the order they go on the wire. Valid until the message
    /// records another operation or goes.
    virtual std::span<const MessageOperation> getMessageOperations() const = 0;
    /// The target every operation is addressed to.
    virtual const std::string& getTarget() const = 0;

protected:
    Notification() = default;

private:
    static MessageOperation::Kind operationKind(const EventDeclaration& event)
    {
        return event.operation == EventDeclaration::Operation::Call ? MessageOperation::Kind::Call : MessageOperation::Kind::Notify;
    }
};

} // namespace morvix
