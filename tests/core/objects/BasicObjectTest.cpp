/*
 * Tests BasicObject's behaviour through small RemoteClass subclasses and a fake session. That
 * session keeps a registry of objects, records each id removed and collects each log entry. The
 * fixture installs a manual clock and resets the main loop and the default notification center
 * around each test. It creates "w1", a Thing whose setters record the order they run in. Groups
 * cover the order keys are applied in on set, value conversions and refusals, get, call, listen,
 * the parent tree, destroy, omit-destroy, and the processing-finished hook that objects observe.
 */
#include "core/objects/BasicObject.h"

#include "core/base/LogEntry.h"
#include "core/objects/ClientContext.h"
#include "core/objects/ObjectDispatch.h"
#include "core/objects/RemoteClass.h"
#include "core/objects/RemoteException.h"
#include "core/outgoing/Notification.h"
#include "core/outgoing/Notifications.h"
#include "platform/foundation/MainLoop.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace morvix;
using morvix::platform::Value;
using namespace std::chrono_literals;

namespace {

class TestClient : public ClientContext {
public:
    std::shared_ptr<RemoteObject> objectById(const std::string& id) override
    {
        auto entry = registry.find(id);
        return entry == registry.end() ? nullptr : entry->second;
    }
    void removeObjectById(const std::string& id) override
    {
        // Records every id removed, in order, so tests can check the order of a destroy.
        removed.push_back(id);
        registry.erase(id);
    }
    void log(const LogEntry& entry) override { logged.push_back(entry); }

    template<typename T>
    std::shared_ptr<T> make(const std::string& id, std::shared_ptr<TestClient> self)
    {
        // Created objects are registered at once, so later ids in a test can resolve to them.
        auto object = std::static_pointer_cast<T>(T::create(id, nullptr, std::move(self)));
        registry[id] = object;
        return object;
    }

    std::map<std::string, std::shared_ptr<RemoteObject>> registry;
    std::vector<std::string> removed;
    std::vector<LogEntry> logged;
};

// One property of every kind, recording the order in which setters run.
class Thing : public RemoteClass<Thing> {
public:
    static constexpr std::string_view kRemoteType = "test.Thing";
    using RemoteClass::RemoteClass;

    // Declares one setter for each property kind. "name" has a getter and no setter, so it is
    // read-only. The two flags are changed only by listen.
    static const PropertyTable& properties()
    {
        static const PropertyTable table = PropertyTable::extend<Thing>(BasicObject::properties())
                                               .string("text", &Thing::setText, &Thing::text)
                                               .dictionary("data", &Thing::setData, &Thing::data)
                                               .number("alpha", &Thing::setAlpha, &Thing::alpha)
                                               .color("foreground", &Thing::setForeground, &Thing::foreground)
                                               .font("font", &Thing::setFont, &Thing::font)
                                               .remote<Thing>("menu", &Thing::setMenu)
                                               .flag("selectionListener", &Thing::selectionListener)
                                               .flag("modifyListener", &Thing::modifyListener)
                                               .boolean("enabled", &Thing::setEnabled, &Thing::enabled)
                                               .rect("bounds", &Thing::setBounds, &Thing::bounds)
                                               .point("origin", &Thing::setOrigin, &Thing::origin)
                                               .string("name", nullptr, &Thing::name);
        return table;
    }
    static const PropertyNames& remoteObjectProperties()
    {
        // "data" and "modifyListener" are left out, so a `get` of them gives nothing while
        // `getKey` still reads them.
        static const PropertyNames names = extendPropertyNames(BasicObject::remoteObjectProperties(),
            { "text", "alpha", "foreground", "font", "menu", "enabled", "bounds", "origin", "name", "selectionListener" });
        return names;
    }

    void setText(std::optional<std::string> value) { record("text"); m_text = std::move(value); }
    std::optional<std::string> text() const { return m_text; }
    void setData(std::optional<Value> value) { record("data"); m_data = std::move(value); }
    std::optional<Value> data() const { return m_data; }
    void setAlpha(std::optional<Value> value) { record("alpha"); m_alpha = std::move(value); }
    std::optional<Value> alpha() const { return m_alpha; }
    void setForeground(std::optional<platform::Color> value) { record("foreground"); m_foreground = value; }
    std::optional<platform::Color> foreground() const { return m_foreground; }
    void setFont(std::optional<TypeConverter::NativeFont> value) { record("font"); m_font = std::move(value); }
    std::optional<TypeConverter::NativeFont> font() const { return m_font; }
    void setMenu(std::shared_ptr<Thing> value) { record("menu"); m_menu = std::move(value); }
    void setEnabled(bool value) { record("enabled"); m_enabled = value; }
    bool enabled() const { return m_enabled; }
    void setBounds(platform::Rect value) { record("bounds"); m_bounds = value; }
    platform::Rect bounds() const { return m_bounds; }
    void setOrigin(platform::Point value) { record("origin"); m_origin = value; }
    platform::Point origin() const { return m_origin; }
    std::optional<std::string> name() const { return "fixed"; }

    // Records "parent", so the set test can see that the parent is applied after every other key.
    void setParent(std::shared_ptr<RemoteObject> parent) override
    {
        record("parent");
        BasicObject::setParent(std::move(parent));
    }

    bool processingFinished() override
    {
        // Records whether the object was still in its creation phase when the hook ran. The return
        // value tells whether it keeps hearing later messages.
        finishedRuns.push_back(creationPhase());
        hookThread = std::this_thread::get_id();
        return keepObserving;
    }

    void record(std::string name) { setterOrder.push_back(std::move(name)); }

    std::vector<std::string> setterOrder;
    std::optional<std::string> m_text;
    std::optional<Value> m_data;
    std::optional<Value> m_alpha;
    std::optional<platform::Color> m_foreground;
    std::optional<TypeConverter::NativeFont> m_font;
    std::shared_ptr<Thing> m_menu;
    bool m_enabled = false;
    // Non-zero starting values, so that a conversion that resets to zero is visible.
    platform::Rect m_bounds { 9, 9, 9, 9 };
    platform::Point m_origin { 9, 9 };
    bool selectionListener = false;
    bool modifyListener = false;
    std::vector<bool> finishedRuns;
    std::thread::id hookThread;
    bool keepObserving = false;
};

// A second registered type, used to get the class-mismatch refusal for the "menu" property.
class Other : public RemoteClass<Other> {
public:
    static constexpr std::string_view kRemoteType = "test.Other";
    using RemoteClass::RemoteClass;
};

// Its parent is whatever the test makes it, past the refusal of a parent below the object: a
// chain of such parents may run in a circle.
class Looped : public RemoteClass<Looped> {
public:
    using RemoteClass::RemoteClass;
    // Held weakly, so the circle of objects does not keep itself alive; the result is null once
    // the object above is gone.
    std::shared_ptr<RemoteObject> parent() const override { return above.lock(); }
    std::weak_ptr<RemoteObject> above;
};

} // namespace

class BasicObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The global state is installed or reset before "w1" is made, so its observer registers
        // with a fresh notification center.
        platform::Clock::install(clock);
        loop.resetForTesting();
        platform::NotificationCenter::resetDefaultForTesting();
        thing = client->make<Thing>("w1", client);
    }
    void TearDown() override
    {
        // Objects are released before the loop and the center are reset, and the clock is removed
        // last.
        thing.reset();
        client->registry.clear();
        loop.resetForTesting();
        platform::NotificationCenter::resetDefaultForTesting();
        platform::Clock::install(nullptr);
    }

    void set(const std::shared_ptr<BasicObject>& object, const Value& properties)
    {
        // Sends the properties as a wire "set" with an empty method name.
        object->dispatchType("set", "", &properties);
    }
    // Runs the action and expects an incorrect-parameter exception, returning its reason. If
    // nothing is thrown, the test fails and "" is returned.
    static std::string incorrectParameterReason(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const RemoteException& exception) {
            EXPECT_EQ(exception.name(), RemoteException::kIncorrectParameter);
            return exception.reason();
        }
        ADD_FAILURE() << "no exception";
        return {};
    }
    static void postProcessingFinished()
    {
        // Posting this notification stands for the end of applying one incoming message.
        platform::NotificationCenter::defaultCenter()->post(std::string(BasicObject::kProcessingFinished));
    }

    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    platform::MainLoop& loop = platform::MainLoop::main();
    std::shared_ptr<TestClient> client = std::make_shared<TestClient>();
    std::shared_ptr<Thing> thing;
};

// MARK: set

TEST_F(BasicObjectTest, SetAppliesDataFirstParentLastAndTheRestInWireOrder)
{
    auto parent = client->make<Thing>("p", client);
    set(thing, Value::parse(R"({"parent":"p","text":"a","enabled":1,"data":{}})"));
    // "data" moves to the front and "parent" to the end; "text" and "enabled" keep their order in
    // the parsed object.
    EXPECT_EQ(thing->setterOrder, (std::vector<std::string> { "data", "text", "enabled", "parent" }));
    EXPECT_EQ(thing->parent(), parent);
}

TEST_F(BasicObjectTest, PrioritizeKeysMovesOnlyDataAndParent)
{
    // For a, parent, b, data, c, only data and parent move; the others keep their relative order.
    // With neither key present, the list is unchanged.
    EXPECT_EQ(BasicObject::prioritizeKeys({ "a", "parent", "b", "data", "c" }),
        (std::vector<std::string> { "data", "a", "b", "c", "parent" }));
    EXPECT_EQ(BasicObject::prioritizeKeys({ "a", "b" }), (std::vector<std::string> { "a", "b" }));
}

TEST_F(BasicObjectTest, UndeclaredPropertiesAndAbsentOrNullPropertiesChangeNothing)
{
    set(thing, Value::parse(R"({"unknown":5,"visible":true})"));
    // Undeclared keys, absent properties and a null properties value call no setter.
    thing->setWithProperties(nullptr);
    set(thing, nullptr);
    EXPECT_TRUE(thing->setterOrder.empty());
}

TEST_F(BasicObjectTest, AnExceptionEndsTheSetAndKeepsEarlierKeys)
{
    // Keys are applied one by one: "text" is set, "enabled" throws on "yes", and "alpha" is never
    // reached.
    EXPECT_THROW(set(thing, Value::parse(R"({"text":"a","enabled":"yes","alpha":1})")), RemoteException);
    EXPECT_EQ(thing->m_text, "a");
    EXPECT_FALSE(thing->m_alpha.has_value());
}

TEST_F(BasicObjectTest, PropertiesThatAreNotAnObjectAreRefused)
{
    EXPECT_THROW(set(thing, Value::array({ 1, 2 })), RemoteException);
}

TEST_F(BasicObjectTest, ReadOnlyPropertiesRaiseUnrecognizedSelector)
{
    // "name" has no setter; the others are the base's own read-only names. Each one raises
    // unrecognized-selector, and the object keeps its id and state.
    const std::vector<std::pair<std::string, Value>> attempts { { "name", "x" }, { "objectId", "x" },
        { "isDisposed", 1 }, { "creationPhase", 0 }, { "objects", Value::array() } };
    for (const auto& [key, value] : attempts) {
        try {
            thing->setKey(key, value);
            ADD_FAILURE() << key << " was set";
        } catch (const RemoteException& exception) {
            EXPECT_EQ(exception.name(), RemoteException::kUnrecognizedSelector) << key;
        }
    }
    EXPECT_EQ(thing->objectId(), "w1");
    EXPECT_FALSE(thing->isDisposed());
}

TEST_F(BasicObjectTest, AWrongValueTypeIsCheckedBeforeTheReadOnlyRefusal)
{
    // The bool type check comes first, so a string sent to "isDisposed" gives incorrect-parameter,
    // not unrecognized-selector.
    EXPECT_EQ(incorrectParameterReason([&] { thing->setKey("isDisposed", "x"); }),
        "Widget w1 property isDisposed expects character/bool but got x");
}

// MARK: Object properties

TEST_F(BasicObjectTest, ColorPropertiesConvertArraysAndClearOnNull)
{
    // Each component is divided by 255, and three components give a full alpha. A later array with
    // a string component fails to convert and clears the colour. The setter still runs, which
    // makes four calls in all.
    thing->setKey("foreground", Value::array({ 255, 0, 0 }));
    EXPECT_EQ(thing->m_foreground, platform::Color::fromRGBA(1, 0, 0, 1));
    thing->setKey("foreground", nullptr);
    EXPECT_FALSE(thing->m_foreground.has_value());
    thing->setKey("foreground", Value::array({ 255, 0, 0 }));
    thing->setKey("foreground", Value::parse(R"([255, 0, "0"])"));
    EXPECT_FALSE(thing->m_foreground.has_value());
    EXPECT_EQ(thing->setterOrder.size(), 4u);
}

TEST_F(BasicObjectTest, FontPropertiesConvertValidArraysOnly)
{
    // A size given as a string makes the conversion fail, so the font is cleared and not kept.
    thing->setKey("font", Value::parse(R"([["Sans"], 12, true, false])"));
    ASSERT_TRUE(thing->m_font.has_value());
    EXPECT_EQ(thing->m_font->pointSize(), 12);
    EXPECT_TRUE(thing->m_font->isBold());
    thing->setKey("font", Value::parse(R"([["Sans"], "12", true, false])"));
    EXPECT_FALSE(thing->m_font.has_value());
}

TEST_F(BasicObjectTest, AValueOfTheWrongClassRaisesIncorrectParameter)
{
    // A value of the wrong class is refused before any setter runs.
    EXPECT_EQ(incorrectParameterReason([&] { thing->setKey("foreground", "red"); }),
        "Property 'foreground' of widget 'w1' expects class 'Color' but got 'String'");
    EXPECT_EQ(incorrectParameterReason([&] { thing->setKey("alpha", Value::array()); }),
        "Property 'alpha' of widget 'w1' expects class 'Number' but got 'Array'");
    EXPECT_EQ(incorrectParameterReason([&] { thing->setKey("data", 5); }),
        "Property 'data' of widget 'w1' expects class 'Dictionary' but got 'Number'");
    EXPECT_TRUE(thing->setterOrder.empty());
}

TEST_F(BasicObjectTest, NumberPropertiesKeepTheWireValue)
{
    // A number property stores the wire value as it came, so true stays a bool and is not turned
    // into 1.
    thing->setKey("alpha", true);
    EXPECT_EQ(*thing->m_alpha, Value(true));
    thing->setKey("alpha", 0.5);
    EXPECT_EQ(*thing->getKey("alpha"), Value(0.5));
}

TEST_F(BasicObjectTest, StringPropertiesStoreOnlyText)
{
    // Numbers and bools are turned into their text. A dictionary or an array is refused, and the
    // earlier text is kept. Null clears the property.
    thing->setKey("text", 12);
    EXPECT_EQ(thing->m_text, "12");
    thing->setKey("text", 0.25);
    EXPECT_EQ(thing->m_text, "0.25");
    thing->setKey("text", false);
    EXPECT_EQ(thing->m_text, "false");
    EXPECT_EQ(incorrectParameterReason([&] { thing->setKey("text", Value::object()); }),
        "Property 'text' of widget 'w1' expects class 'String' but got 'Dictionary'");
    EXPECT_THROW(thing->setKey("text", Value::array({ "a" })), RemoteException);
    EXPECT_EQ(thing->m_text, "false");
    thing->setKey("text", nullptr);
    EXPECT_FALSE(thing->m_text.has_value());
}

// MARK: Remote-object properties

TEST_F(BasicObjectTest, RemoteObjectPropertiesResolveIdsThroughTheSession)
{
    auto menu = client->make<Thing>("m1", client);
    // The id is resolved through the session: an unknown id stores null, and null clears the
    // reference.
    thing->setKey("menu", "m1");
    EXPECT_EQ(thing->m_menu, menu);
    thing->setKey("menu", "unknown");
    EXPECT_EQ(thing->m_menu, nullptr);
    thing->setKey("menu", "m1");
    thing->setKey("menu", nullptr);
    EXPECT_EQ(thing->m_menu, nullptr);
}

TEST_F(BasicObjectTest, RemoteObjectPropertiesRefuseNonIdsAndObjectsOfAnotherClass)
{
    // A number where an id is expected is refused. An id naming an object of another registered
    // type is refused by its type name, and the member stays null.
    EXPECT_EQ(incorrectParameterReason([&] { thing->setKey("parent", 5); }),
        "Property 'parent' of widget 'w1' expects class '(null)' but got 'Number'");
    client->make<Other>("o1", client);
    EXPECT_EQ(incorrectParameterReason([&] { thing->setKey("menu", "o1"); }),
        "Property 'menu' of widget 'w1' expects class 'test.Thing' but got 'test.Other'");
    EXPECT_EQ(thing->m_menu, nullptr);
}

// MARK: Bool and structure properties

TEST_F(BasicObjectTest, BoolPropertiesTakeAnyNonZeroNumberAsTrue)
{
    // Any non-zero number counts as true, including -1 and 0.5.
    for (const auto& [value, expected] : std::vector<std::pair<Value, bool>> {
             { 1, true }, { 0, false }, { 256, true }, { 0.5, true }, { true, true }, { false, false }, { -1, true } }) {
        thing->setKey("enabled", value);
        EXPECT_EQ(thing->m_enabled, expected) << value.dump();
    }
}

TEST_F(BasicObjectTest, BoolPropertiesRefuseNonNumbersWithIdPropertyAndValue)
{
    EXPECT_EQ(incorrectParameterReason([&] { thing->setKey("enabled", "true"); }),
        "Widget w1 property enabled expects character/bool but got true");
    // Neither a string nor null is accepted by a bool property.
    EXPECT_THROW(thing->setKey("enabled", nullptr), RemoteException);
}

TEST_F(BasicObjectTest, StructurePropertiesConvertArraysAndIgnoreOtherValues)
{
    // A bounds array with three items resets the rectangle to zero. In the origin, true counts as
    // 1. A string or null leaves the origin unchanged.
    thing->setKey("bounds", Value::array({ 1, 2, 3, 4 }));
    EXPECT_EQ(thing->m_bounds, platform::Rect(1, 2, 3, 4));
    thing->setKey("bounds", Value::array({ 1, 2, 3 }));
    EXPECT_EQ(thing->m_bounds, platform::Rect());
    thing->setKey("origin", Value::array({ 10, true }));
    EXPECT_EQ(thing->m_origin, (platform::Point { 10, 1 }));
    thing->setKey("origin", "1,2");
    thing->setKey("origin", nullptr);
    EXPECT_EQ(thing->m_origin, (platform::Point { 10, 1 }));
}

// MARK: listen

TEST_F(BasicObjectTest, ListenSetsListenerFlagsFromNumberValuesOnly)
{
    // "Selection" and "selectionListener" both reach the same flag. The "other" key, with a string
    // value, and the unknown key change nothing.
    thing->modifyListener = true;
    auto properties = Value::parse(R"({"Selection":true,"modify":false,"other":"x","unknown":1})");
    thing->dispatchType("listen", "", &properties);
    EXPECT_TRUE(thing->selectionListener);
    EXPECT_FALSE(thing->modifyListener);
    properties = Value::parse(R"({"selectionListener":0})");
    thing->dispatchType("listen", "", &properties);
    EXPECT_FALSE(thing->selectionListener);
}

// A call the object does not have or a value of the wrong shape changes nothing but is not
// passed over in silence: the session log names the object, the operation and the value. A
// listen without a listener flag stays silent (events of that kind may be sent without one).
TEST_F(BasicObjectTest, IgnoredCallsAndStructureValuesLeaveAWarning)
{
    // The misspelled listen key stays silent. The unknown call, the string bounds and the short
    // origin each leave one warning. The valid bounds that follows leaves none and is applied.
    auto listen = Value::parse(R"({"Selecton":true,"other":"x"})");
    thing->dispatchType("listen", "", &listen);
    thing->dispatchType("call", "opne", nullptr);
    thing->setKey("bounds", "0,0,10,10");
    thing->setKey("origin", Value::array({ 1 }));
    thing->setKey("bounds", Value::array({ 1, 2, 3, 4 }));
    std::vector<std::string> warnings;
    for (const auto& entry : client->logged) {
        EXPECT_EQ(entry.type(), LogEntry::Type::Warning);
        warnings.push_back(entry.message());
    }
    EXPECT_EQ(warnings, (std::vector<std::string> {
        "call 'opne' of widget 'w1' ignored: it has no such call",
        "property 'bounds' of widget 'w1' expects [x, y, width, height] but got '0,0,10,10': ignored",
        "property 'origin' of widget 'w1' expects [x, y] but got '[1]': set to zero",
    }));
    EXPECT_EQ(thing->m_bounds, platform::Rect(1, 2, 3, 4));
}

// MARK: call

TEST_F(BasicObjectTest, CallsRunTheRegisteredHandlerWithNullPropertiesAsNone)
{
    std::vector<bool> sawProperties;
    // A JSON null reaches the handler as no properties, while an object reaches it as given. A
    // call name that was never registered gives no result.
    thing->registerSelector([&](const Value* properties) -> std::optional<Value> {
        sawProperties.push_back(properties != nullptr);
        return Value("result");
    },
        "open");
    Value null = nullptr;
    EXPECT_EQ(thing->dispatchType("call", "open", &null), Value("result"));
    Value object = Value::object();
    thing->dispatchType("call", "open", &object);
    EXPECT_EQ(sawProperties, (std::vector<bool> { false, true }));
    EXPECT_EQ(thing->dispatchType("call", "close", &object), std::nullopt);
}

TEST_F(BasicObjectTest, ALaterRegistrationReplacesAnEarlierOne)
{
    thing->registerSelector([](const Value*) -> std::optional<Value> { return Value(1); }, "go");
    thing->registerSelector([](const Value*) -> std::optional<Value> { return std::nullopt; }, "go");
    // The handler registered later answers, giving no result.
    EXPECT_EQ(thing->callWithProperties(nullptr, "go"), std::nullopt);
}

// Member functions of either result kind, found by name among several, and a call that
// registers another handler under its own name while it runs: it finishes as it began, and the
// next call runs the new one.
TEST_F(BasicObjectTest, MemberFunctionCallsRunOnTheirObjectAndMayReplaceThemselves)
{
    // Member functions are registered in `didConstruct`. A void function gives no result: 3 plus
    // the default 1 makes `counted` equal to 4. "swap" replaces its own handler while it runs and
    // still returns 4; the next call runs the new handler. Replacing a handler adds no entry, so
    // three remain.
    class Caller : public RemoteClass<Caller> {
    public:
        using RemoteClass::RemoteClass;
        void didConstruct() override
        {
            registerSelector(&Caller::count, "count");
            registerSelector(&Caller::echo, "echo");
            registerSelector(&Caller::swap, "swap");
        }
        void count(const Value* properties) { counted += properties ? properties->value("by", 1) : 1; }
        std::optional<Value> echo(const Value* properties) { return properties ? *properties : Value("none"); }
        std::optional<Value> swap(const Value*)
        {
            registerSelector([](const Value*) -> std::optional<Value> { return Value("new"); }, "swap");
            return Value(counted);
        }
        int counted = 0;
    };
    auto caller = client->make<Caller>("c", client);
    Value by = Value::parse(R"({"by":3})");
    EXPECT_EQ(caller->dispatchType("call", "count", &by), std::nullopt);
    EXPECT_EQ(caller->dispatchType("call", "count", nullptr), std::nullopt);
    EXPECT_EQ(caller->counted, 4);
    EXPECT_EQ(caller->dispatchType("call", "echo", &by), by);
    EXPECT_EQ(caller->dispatchType("call", "echo", nullptr), Value("none"));
    EXPECT_EQ(caller->dispatchType("call", "swap", nullptr), Value(4));
    EXPECT_EQ(caller->dispatchType("call", "swap", nullptr), Value("new"));
    EXPECT_EQ(caller->executeMethods().size(), 3u);
}

// MARK: get

TEST_F(BasicObjectTest, GetReadsOnlyListedPropertiesInWireForm)
{
    // Values come back in wire form: the colour alpha 128 as 128, 5 as true, and the bounds as
    // doubles. "name" is read through its getter.
    thing->setKey("foreground", Value::array({ 255, 0, 0, 128 }));
    thing->setKey("enabled", 5);
    thing->setKey("bounds", Value::array({ 1, 2, 3, 4 }));
    thing->setKey("text", "hi");
    EXPECT_EQ(thing->dispatchType("get", "foreground", nullptr), Value::array({ 255, 0, 0, 128 }));
    EXPECT_EQ(thing->dispatchType("get", "enabled", nullptr), Value(true));
    EXPECT_EQ(thing->dispatchType("get", "bounds", nullptr), Value::array({ 1.0, 2.0, 3.0, 4.0 }));
    EXPECT_EQ(thing->dispatchType("get", "text", nullptr), Value("hi"));
    EXPECT_EQ(thing->dispatchType("get", "name", nullptr), Value("fixed"));
    EXPECT_EQ(thing->dispatchType("get", "selectionListener", nullptr), Value(false));
}

TEST_F(BasicObjectTest, GetGivesNothingForUnlistedUnsetAndRemoteProperties)
{
    // Unlisted properties ("data"), unset ones ("alpha"), references without a getter ("menu") and
    // unknown names all give nothing through `get`.
    thing->setKey("data", Value::object({ { "a", 1 } }));
    EXPECT_EQ(thing->getWithMethod("data"), std::nullopt);
    EXPECT_EQ(thing->getKey("data"), Value::object({ { "a", 1 } }));
    EXPECT_EQ(thing->getWithMethod("alpha"), std::nullopt);
    client->make<Thing>("m1", client);
    thing->setKey("menu", "m1");
    EXPECT_EQ(thing->getWithMethod("menu"), std::nullopt);
    EXPECT_EQ(thing->getWithMethod("missing"), std::nullopt);
}

// MARK: dispatch and types

TEST_F(BasicObjectTest, UnknownOperationsAndAbsentObjectsGiveNothing)
{
    // An unknown operation applies nothing, and a dispatch to a null object gives no result.
    Value properties = Value::object({ { "text", "x" } });
    EXPECT_EQ(thing->dispatchType("frobnicate", "", &properties), std::nullopt);
    EXPECT_FALSE(thing->m_text.has_value());
    EXPECT_EQ(ObjectDispatch::dispatch(nullptr, "set", "", &properties), std::nullopt);
}

TEST_F(BasicObjectTest, TypeNamesComeFromTheClass)
{
    EXPECT_EQ(thing->remoteType(), "test.Thing");
    // A plain BasicObject declares no type name, so asking for one raises unrecognized-selector,
    // and it has no readable properties.
    auto plain = BasicObject::create("b", nullptr, client);
    try {
        (void)plain->remoteType();
        ADD_FAILURE() << "a plain object has a type name";
    } catch (const RemoteException& exception) {
        EXPECT_EQ(exception.name(), RemoteException::kUnrecognizedSelector);
    }
    EXPECT_TRUE(plain->gettableProperties().empty());
    EXPECT_TRUE(thing->gettableProperties().contains("text"));
}

// MARK: parent

TEST_F(BasicObjectTest, SettingTheSameParentTwiceLeavesOneEntry)
{
    // Setting the same parent again does not add a second entry to the parent's children.
    auto parent = client->make<Thing>("p", client);
    set(thing, Value::object({ { "parent", "p" } }));
    set(thing, Value::object({ { "parent", "p" } }));
    EXPECT_EQ(parent->objects().size(), 1u);
}

TEST_F(BasicObjectTest, ANewParentTakesTheChildFromTheOldOne)
{
    auto first = client->make<Thing>("p1", client);
    auto second = client->make<Thing>("p2", client);
    thing->setParent(first);
    thing->setParent(second);
    EXPECT_TRUE(first->objects().empty());
    EXPECT_EQ(second->objects(), std::vector<std::shared_ptr<RemoteObject>> { thing });
    EXPECT_EQ(thing->parent(), second);
}

TEST_F(BasicObjectTest, AnUnknownParentIdLeavesTheCurrentParent)
{
    // The unknown id resolves to null: the old parent loses the child, and no object is created
    // for that id.
    auto parent = client->make<Thing>("p", client);
    thing->setParent(parent);
    set(thing, Value::object({ { "parent", "nobody" } }));
    EXPECT_EQ(thing->parent(), nullptr);
    EXPECT_TRUE(parent->objects().empty());
    EXPECT_EQ(client->registry.count("nobody"), 0u);
}

TEST_F(BasicObjectTest, AParentInsideTheObjectsOwnSubtreeIsRefused)
{
    // The tree is w1, then c, then g. Both w1 itself and g are refused as w1's parent, and nothing
    // moves.
    auto child = client->make<Thing>("c", client);
    auto grandchild = client->make<Thing>("g", client);
    child->setParent(thing);
    grandchild->setParent(child);
    EXPECT_THROW(set(thing, Value::object({ { "parent", "w1" } })), RemoteException);
    EXPECT_THROW(thing->setParent(grandchild), RemoteException);
    EXPECT_EQ(thing->parent(), nullptr);
    EXPECT_TRUE(grandchild->objects().empty());
    // Destroying still ends.
    thing->destroy();
    EXPECT_TRUE(grandchild->isDisposed());
}

TEST_F(BasicObjectTest, TheSubtreeCheckEndsOnAChainOfParentsInACircle)
{
    std::vector<std::shared_ptr<Looped>> circle;
    for (const char* id : { "a", "b", "c", "d", "e" })
        circle.push_back(client->make<Looped>(id, client));
    // Each Looped reports the next one as its parent, closing the circle at "a". Under circle[4],
    // the chain from circle[4] runs e, a, b, c, and so it reaches circle[2]: refused. The walk
    // must still end on a chain that never reaches the object.
    for (std::size_t index = 0; index < circle.size(); ++index)
        circle[index]->above = circle[(index + 1) % circle.size()];
    // Outside the circle: taken. Inside it, each one lies above every other: refused.
    thing->setParent(circle[0]);
    EXPECT_EQ(circle[0]->objects().size(), 1u);
    EXPECT_THROW(circle[2]->setParent(circle[4]), RemoteException);
}

TEST_F(BasicObjectTest, ChildrenMayHoldTheSameObjectTwiceAndRemovalTakesEveryEntry)
{
    auto other = client->make<Thing>("o", client);
    // `addObject` appends without checking for the same object, and `removeObject` takes out every
    // copy. Removing a child that is absent does nothing.
    thing->addObject(other);
    thing->addObject(other);
    EXPECT_EQ(thing->objects().size(), 2u);
    thing->removeObject(*other);
    EXPECT_TRUE(thing->objects().empty());
    thing->removeObject(*other);
}

TEST_F(BasicObjectTest, ChildrenTakenOutAnywhereLeaveTheOthersInOrder)
{
    // Removals from the middle, both ends and again after the list was tidied, against a plain
    // list of what should remain.
    auto parent = client->make<Thing>("p", client);
    std::vector<std::shared_ptr<RemoteObject>> expected;
    std::vector<std::shared_ptr<Thing>> children;
    for (int index = 0; index < 40; ++index) {
        children.push_back(client->make<Thing>("c" + std::to_string(index), client));
        children.back()->setParent(parent);
        expected.push_back(children.back());
    }
    auto takeOut = [&](const std::shared_ptr<Thing>& child, const std::shared_ptr<RemoteObject>& newParent) {
        child->setParent(newParent);
        std::erase(expected, std::static_pointer_cast<RemoteObject>(child));
        ASSERT_EQ(parent->objects(), expected);
    };
    // Indices 1, 4, up to 37 give 13 children moved to w1. Child 1 returns to "p", leaving 12, and
    // then 3, 1, 36 and 18 go back to w1, making 16. Child 5 is never moved, so its destroy takes
    // it out of "p".
    for (int index = 1; index < 40; index += 3)
        takeOut(children[static_cast<std::size_t>(index)], thing);
    for (int index : { 0, 39, 2, 38, 21 })
        takeOut(children[static_cast<std::size_t>(index)], nullptr);
    // Back in, at the end; then out again from places noted after the tidying.
    children[1]->setParent(parent);
    expected.push_back(children[1]);
    EXPECT_EQ(parent->objects(), expected);
    for (int index : { 3, 1, 36, 18 })
        takeOut(children[static_cast<std::size_t>(index)], thing);
    children[5]->destroy();
    std::erase(expected, std::static_pointer_cast<RemoteObject>(children[5]));
    EXPECT_EQ(parent->objects(), expected);
    EXPECT_EQ(thing->objects().size(), 16u);
}

// MARK: destroy

TEST_F(BasicObjectTest, DestroyTakesDownChildrenFirstAndLeavesTheParentWithoutThem)
{
    auto parent = client->make<Thing>("p", client);
    thing->setParent(parent);
    auto first = client->make<Thing>("c1", client);
    auto second = client->make<Thing>("c2", client);
    first->setParent(thing);
    second->setParent(thing);
    auto grandchild = client->make<Thing>("g", client);
    grandchild->setParent(first);

    thing->dispatchType("destroy", "", nullptr);

    // Children are destroyed depth first and before their parent: g, c1, c2, then w1.
    EXPECT_EQ(client->removed, (std::vector<std::string> { "g", "c1", "c2", "w1" }));
    EXPECT_TRUE(thing->objects().empty());
    EXPECT_TRUE(parent->objects().empty());
    EXPECT_TRUE(first->isDisposed() && second->isDisposed() && thing->isDisposed());
    // The weak parent reference is kept.
    EXPECT_EQ(thing->parent(), parent);
}

TEST_F(BasicObjectTest, ASecondDestroyDoesNothing)
{
    thing->destroy();
    thing->destroy();
    // The registry is told about "w1" only once.
    EXPECT_EQ(client->removed, std::vector<std::string> { "w1" });
}

TEST_F(BasicObjectTest, OmitDestroyOnlyMarksTheObjectUntilItIsCleared)
{
    auto child = client->make<Thing>("c", client);
    child->setParent(thing);
    set(thing, Value::object({ { "omitDestroy", true } }));
    // With the mark set, destroy only marks the object disposed: nothing is removed, and the child
    // stays. Once the mark is cleared, a second destroy tears everything down, though the object
    // already counts as disposed.
    thing->destroy();
    EXPECT_TRUE(thing->isDisposed());
    EXPECT_TRUE(client->removed.empty());
    EXPECT_EQ(thing->objects().size(), 1u);

    thing->setOmitDestroy(false);
    thing->destroy();
    EXPECT_EQ(client->removed, (std::vector<std::string> { "c", "w1" }));
}

TEST_F(BasicObjectTest, DestroyOfAChildWhoseOnlyOwnerIsItsParentIsSafe)
{
    // The parent's list is the child's only owner, so the child must stay alive until its own
    // destroy returns; afterwards no reference is left.
    auto child = client->make<Thing>("c", client);
    child->setParent(thing);
    std::weak_ptr<Thing> weakChild = child;
    client->registry.erase("c");
    child.reset();
    weakChild.lock()->destroy();
    EXPECT_TRUE(weakChild.expired());
    EXPECT_TRUE(thing->objects().empty());
}

TEST_F(BasicObjectTest, DestroyWithoutASessionStillTearsDownTheTree)
{
    // Objects made without a session still dispose their children and empty their list.
    auto orphan = Thing::create("x", nullptr, nullptr);
    auto child = Thing::create("y", nullptr, nullptr);
    child->setParent(orphan);
    orphan->destroy();
    EXPECT_TRUE(child->isDisposed());
    EXPECT_TRUE(orphan->objects().empty());
}

// MARK: processingFinished

TEST_F(BasicObjectTest, TheHookRunsOnceAfterCreationWithCreationPhaseSet)
{
    // The first post runs the hook once, with the creation phase still set, and then clears the
    // phase. The hook returned false, so the second post finds no observer.
    EXPECT_TRUE(thing->creationPhase());
    postProcessingFinished();
    postProcessingFinished();
    EXPECT_EQ(thing->finishedRuns, std::vector<bool> { true });
    EXPECT_FALSE(thing->creationPhase());
}

TEST_F(BasicObjectTest, AClassThatKeepsObservingRunsTheHookAfterEveryMessage)
{
    thing->keepObserving = true;
    postProcessingFinished();
    postProcessingFinished();
    // Once the creation phase is over, later runs see false.
    EXPECT_EQ(thing->finishedRuns, (std::vector<bool> { true, false }));
}

// Objects that keep observing go on hearing every message while many around them stop, in the
// order they began, whatever their place among those that stopped.
TEST_F(BasicObjectTest, ObjectsThatKeepObservingOutliveManyThatStop)
{
    std::vector<std::shared_ptr<Thing>> others;
    for (int i = 0; i < 20; ++i)
        others.push_back(client->make<Thing>("o" + std::to_string(i), client));
    // Three objects keep observing, at the start, in the middle and at the end. o5 is destroyed
    // before any post, so it never runs, and o6 is released. After three posts, the observers have
    // run three times and the others once.
    thing->keepObserving = true;
    others[10]->keepObserving = true;
    others.back()->keepObserving = true;
    others[5]->destroy();
    others[6].reset();
    client->registry.erase("o6");
    for (int post = 0; post < 3; ++post)
        postProcessingFinished();
    EXPECT_EQ(thing->finishedRuns, (std::vector<bool> { true, false, false }));
    EXPECT_EQ(others[10]->finishedRuns, (std::vector<bool> { true, false, false }));
    EXPECT_EQ(others.back()->finishedRuns, (std::vector<bool> { true, false, false }));
    EXPECT_EQ(others[0]->finishedRuns, std::vector<bool> { true });
    EXPECT_TRUE(others[5]->finishedRuns.empty());
    // A new object waits behind the ones still observing and hears only the next message.
    auto late = client->make<Thing>("late", client);
    postProcessingFinished();
    EXPECT_EQ(late->finishedRuns, std::vector<bool> { true });
    EXPECT_EQ(thing->finishedRuns.size(), 4u);
}

TEST_F(BasicObjectTest, ADestroyedObjectStopsObserving)
{
    thing->keepObserving = true;
    // Destroying the object stops it observing before the next post.
    thing->destroy();
    postProcessingFinished();
    EXPECT_TRUE(thing->finishedRuns.empty());
}

TEST_F(BasicObjectTest, AnObjectKeptByOmitDestroyKeepsObserving)
{
    thing->keepObserving = true;
    // A destroy held back by omit-destroy leaves the observer in place, so the post still reaches
    // it.
    thing->setOmitDestroy(true);
    thing->destroy();
    postProcessingFinished();
    EXPECT_EQ(thing->finishedRuns.size(), 1u);
}

TEST_F(BasicObjectTest, AReleasedObjectIsNoLongerObserving)
{
    auto center = platform::NotificationCenter::defaultCenter();
    auto before = center->observerCount();
    // The registry and the fixture hold the only references, so releasing both removes exactly one
    // observer.
    client->registry.erase("w1");
    thing.reset();
    EXPECT_EQ(center->observerCount(), before - 1);
    postProcessingFinished();
}

TEST_F(BasicObjectTest, APostFromAnotherThreadRunsTheHookOnTheMainThreadWhileThePosterWaits)
{
    std::atomic<bool> posted = false;
    // The post comes from a second thread, while this thread turns the loop for up to 5 seconds
    // until the hook has run.
    std::thread poster([&] {
        postProcessingFinished();
        posted = true;
    });
    // The hook runs inside a turn of the loop; the poster returns once it has.
    ASSERT_TRUE(loop.runUntil([&] { return !thing->finishedRuns.empty(); }, 5s));
    poster.join();
    EXPECT_TRUE(posted);
    EXPECT_EQ(thing->finishedRuns, std::vector<bool> { true });
    // The hook ran on this thread, the one turning the loop, and not on the poster's thread.
    EXPECT_EQ(thing->hookThread, std::this_thread::get_id());
}

// MARK: message builders

TEST_F(BasicObjectTest, MessageBuildersComeFromTheNotificationsFactory)
{
    // The default message targets the object's id. A factory set afterwards is asked with that id,
    // and its message is returned.
    auto message = thing->notificationForObject();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->getTarget(), "w1");
    std::vector<std::string> asked;
    thing->setNotifications([&](const std::string& id) {
        asked.push_back(id);
        return Notifications::forType("replaced");
    });
    EXPECT_EQ(thing->notificationForObject()->getTarget(), "replaced");
    EXPECT_EQ(asked, std::vector<std::string> { "w1" });
}
