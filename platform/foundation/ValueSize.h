#pragma once
// What a value weighs in the budgets of a session.

#include "platform/foundation/Value.h"

#include <cstddef>
#include <string_view>

namespace morvix::platform {

/// The size the session's bounds give a value (what waits to be sent, the client store): about
/// the bytes of its compact JSON text, each value counting at least `kLeastBytes`, so that many
/// small values cost what holding them costs, whatever their digits. A text counts its bytes and
/// its two quotes; an array or object `kLeastBytes` besides its elements, and each member its
/// key as a text; data the bytes of its Base64 text. Containers nested deeper than
/// `kMeasuredDepth` count `kLeastBytes` for each element without looking further in (no value
/// that deep reaches the library: its readers stop far sooner). Any thread.
class ValueSize final {
public:
    static constexpr std::size_t kLeastBytes = 16;
    static constexpr int kMeasuredDepth = 1024;

    ValueSize() = delete;

    static std::size_t of(const Value& value);
    static std::size_t ofText(std::string_view text);
};

} // namespace morvix::platform
