/*
 * Checks that remoteCast gives the same pointer as dynamic_cast for objects whose Marked and Boxed
 * parts lie at different offsets, reached through an ordinary base, a virtual base, or beside
 * Plain. Each object holding a Marked part gets a distinct mark, so a cast that landed in another
 * object's part would read the wrong number. The casts run twice so that the second round answers
 * from what remoteCast kept per class after the first.
 */
#include "core/objects/RemoteCast.h"

#include "core/objects/ClientContext.h"
#include "core/objects/RemoteClass.h"

#include <gtest/gtest.h>

#include <string>

using namespace morvix;

namespace {

// Interfaces adopted beside the chain of remote-object bases, one of them virtual, as widgets
// adopt theirs: where they lie in an object differs from class to class.
class Marked {
public:
    virtual ~Marked() = default;
    int mark = 0;
};
class Boxed : public virtual Marked {
public:
    int box = 0;
};

class Plain : public RemoteClass<Plain> {
public:
    using RemoteClass::RemoteClass;
};
class Square : public RemoteClass<Square>, public Boxed {
public:
    using RemoteClass::RemoteClass;
};
class Framed : public RemoteClass<Framed, Square> {
public:
    using RemoteClass::RemoteClass;
    // The string member makes Framed longer than Square, which moves where its virtual Marked part
    // lies compared with Square's.
    std::string frame = "wide enough to move what follows";
};
class Tagged : public Plain, public virtual Marked {
public:
    Tagged(CreationKey key, std::string id, std::shared_ptr<ClientContext> client)
        : Plain(key, std::move(id), std::move(client))
    {
    }
    static std::shared_ptr<BasicObject> create(const std::string& id) { return construct<Tagged>(id, nullptr); }
};

// Builds a RemoteClass object through its three-argument create, with both later arguments null,
// and returns it as a RemoteObject so each cast starts from the common base.
template<typename T>
std::shared_ptr<RemoteObject> make(const std::string& id)
{
    return T::create(id, nullptr, nullptr);
}

TEST(RemoteCastTest, AnswersAsDynamicCastForEveryClassAfterItsFirstCast)
{
    std::vector<std::shared_ptr<RemoteObject>> objects = { make<Square>("s1"), make<Plain>("p1"), make<Framed>("f1"),
        Tagged::create("t1"), make<Square>("s2"), make<Framed>("f2"), Tagged::create("t2"), make<Plain>("p2") };
    int mark = 0;
    for (const auto& object : objects) {
        // Plain objects have no Marked part and get no mark, so the numbering runs s1=1, f1=2,
        // t1=3, s2=4, f2=5, t2=6.
        if (auto* marked = dynamic_cast<Marked*>(object.get()))
            marked->mark = ++mark;
    }
    // Twice over, so that the second round answers from what the first found for each class.
    for (int round = 0; round < 2; ++round) {
        for (const auto& object : objects) {
            SCOPED_TRACE(object->objectId());
            EXPECT_EQ(remoteCast<Marked>(object.get()), dynamic_cast<Marked*>(object.get()));
            EXPECT_EQ(remoteCast<Boxed>(object.get()), dynamic_cast<Boxed*>(object.get()));
            EXPECT_EQ(remoteCast<Square>(object.get()), dynamic_cast<Square*>(object.get()));
            const RemoteObject* constant = object.get();
            EXPECT_EQ(remoteCast<Marked>(constant), dynamic_cast<const Marked*>(constant));
        }
    }
    // objects[5] is f2, which holds mark 5, and objects[6] is t2, which holds mark 6; a cast
    // reusing f1's or t1's part would read 2 or 3.
    EXPECT_EQ(remoteCast<Marked>(objects[5].get())->mark, 5) << "the second object of a class finds its own part";
    EXPECT_EQ(remoteCast<Marked>(objects[6].get())->mark, 6);
    EXPECT_EQ(remoteCast<Marked>(static_cast<RemoteObject*>(nullptr)), nullptr);
}

} // namespace
