#pragma once
// A cast from a remote object to one of the interfaces its class adopts, kept per class.

#include "core/objects/RemoteObject.h"

#include <cassert>
#include <cstddef>
#include <optional>
#include <typeinfo>
#include <unordered_map>

namespace morvix {

/// `dynamic_cast<T*>(object)` for a remote object that is whole, answered from what the first
/// such cast found for the object's class. A remote-object class adopts interfaces beside its
/// chain of bases (`Widget`, a virtual base, among them), so a dynamic_cast from `RemoteObject`
/// walks every base of the class and compares their names as text: a few thousand instructions,
/// asked several times for each widget a page makes (its parent's roles, its references, the
/// root view). Every object of one class has the same layout, so the distance from its
/// `RemoteObject` part to its `T` part is the same for all of them: the first cast of each class
/// is a dynamic_cast, the next ones an addition.
///
/// Whole means made and not being destroyed: an object that a shared pointer owns (every object
/// a factory made, a registry or a parent holds). Never for an object inside its own constructor
/// or destructor, whose class then is the base being built or torn down: debug builds check each
/// answer against dynamic_cast. Null for null. Each thread keeps its own table; remote objects
/// live on the main thread.
template<typename T>
T* remoteCast(RemoteObject* object)
{
    if (!object)
        return nullptr;
    // Where `T` lies in the objects of each class seen, from their RemoteObject part; nothing
    // for a class that does not adopt it. Distinct classes never share a type_info; one class
    // may have two (one per shared library), which only costs a second entry.
    thread_local std::unordered_map<const std::type_info*, std::optional<std::ptrdiff_t>> offsets;
    auto* base = reinterpret_cast<char*>(object);
    auto [found, added] = offsets.try_emplace(&typeid(*object));
    if (added) {
        if (T* cast = dynamic_cast<T*>(object))
            found->second = reinterpret_cast<char*>(cast) - base;
    }
    T* result = found->second ? reinterpret_cast<T*>(base + *found->second) : nullptr;
    assert(result == dynamic_cast<T*>(object) && "remoteCast of an object that is not whole");
    return result;
}

template<typename T>
const T* remoteCast(const RemoteObject* object)
{
    return remoteCast<T>(const_cast<RemoteObject*>(object));
}

} // namespace morvix
