#pragma once
// How a browser's script result is measured before it is handed over.

#include <jsc/jsc.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace morvix::platform::webprocess {

/// A function of a script's result and the largest result in bytes that answers [kind, text] as
/// `kEvaluateMessage` words them, or throws RangeError("too large") once the text would pass the
/// bound, measuring as it goes: the bytes the JSON text holds, in UTF-8 (a name or a string with
/// its quotes and escapes, a number as written, a separator), each value counting at least 16,
/// so that a small value that names one array many times is refused after bound / 16 values
/// instead of being written out. An array's positions are no names and cost nothing. Only plain
/// data has a value: a function, a symbol, or one of the page's own objects (an element, the
/// window) inside the result is thrown as TypeError("no value").
inline constexpr const char* kMeasuredResultScript = R"((function (value, budget) {
    if (value === undefined)
        return ['u', ''];
    if (typeof value === 'function')
        return ['e', 'a function has no value to hand back'];
    if (typeof value === 'number')
        return ['n', String(value)];
    if (typeof value === 'string') {
        if (value.length > budget)
            throw new RangeError('too large');
        return ['s', value];
    }
    // The UTF-8 bytes of `text` as a JSON string: its quotes, its escapes, its characters.
    function textBytes(text) {
        var bytes = text.length + 2;
        if (!/[^\x20\x21\x23-\x5b\x5d-\x7e]/.test(text))
            return bytes;
        for (var i = 0; i < text.length; i++) {
            var c = text.charCodeAt(i);
            if (c < 0x20)
                bytes += c === 8 || c === 9 || c === 10 || c === 12 || c === 13 ? 1 : 5;
            else if (c === 0x22 || c === 0x5c || (c >= 0x80 && c < 0x800))
                bytes += 1;
            else if (c >= 0xd800 && c < 0xdc00 && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00)
                bytes += 2, i++;
            else if (c >= 0xd800 && c < 0xe000)
                bytes += 5;
            else if (c >= 0x800)
                bytes += 2;
        }
        return bytes;
    }
    var hosted = typeof EventTarget === 'function' ? EventTarget : null;
    var used = 0;
    var root = true;
    var text = JSON.stringify(value, function (key, item) {
        var inArray = Array.isArray(this);
        if (item === undefined && !inArray)
            return item; // left out of its object
        var own;
        if (item === null || item === undefined)
            own = 4;
        else if (typeof item === 'string')
            own = textBytes(item);
        else if (typeof item === 'number')
            own = isFinite(item) ? String(item).length : 4;
        else if (typeof item === 'boolean')
            own = item ? 4 : 5;
        else if (typeof item === 'function' || typeof item === 'symbol' || (hosted && item instanceof hosted))
            throw new TypeError('no value');
        else
            own = 2;
        // Its separator and, in an object, its name and colon.
        if (!root)
            own += inArray ? 1 : textBytes(key) + 2;
        root = false;
        used += Math.max(16, own);
        if (used > budget)
            throw new RangeError('too large');
        return item;
    });
    if (typeof text !== 'string')
        throw new TypeError('no value');
    return ['j', text];
}))";

/// A script's result as `kEvaluateMessage` words it: its kind and its text.
struct MeasuredResult {
    std::string kind;
    std::string text;
};

/// `value` measured by `kMeasuredResultScript` in its own context, against `budget` bytes: a
/// result of kind "e" names why there is no value. The text is never longer than `budget`.
inline MeasuredResult measureResult(JSCValue* value, std::uint64_t budget)
{
    auto error = [](std::string reason) { return MeasuredResult { "e", std::move(reason) }; };
    auto tooLarge = [&] { return error("the result is larger than " + std::to_string(budget) + " bytes"); };
    auto elementText = [](JSCValue* array, guint index) {
        JSCValue* item = array && jsc_value_is_array(array) ? jsc_value_object_get_property_at_index(array, index) : nullptr;
        std::string text;
        if (item && jsc_value_is_string(item)) {
            gchar* chars = jsc_value_to_string(item);
            text = chars ? chars : "";
            g_free(chars);
        }
        g_clear_object(&item);
        return text;
    };
    JSCContext* context = jsc_value_get_context(value);
    JSCValue* measure = jsc_context_evaluate(context, kMeasuredResultScript, -1);
    JSCValue* made = measure ? jsc_value_function_call(measure, JSC_TYPE_VALUE, value, G_TYPE_DOUBLE, static_cast<double>(budget), G_TYPE_NONE)
                             : nullptr;
    MeasuredResult result;
    if (JSCException* exception = jsc_context_get_exception(context)) {
        const char* message = jsc_exception_get_message(exception);
        result = message && std::string_view(message) == "too large" ? tooLarge() : error("the result has no value to hand back");
        jsc_context_clear_exception(context);
    } else {
        result = { elementText(made, 0), elementText(made, 1) };
        if (result.text.size() > budget)
            result = tooLarge();
    }
    g_clear_object(&made);
    g_clear_object(&measure);
    return result;
}

} // namespace morvix::platform::webprocess
