#pragma once
// The base class of widgets that hold other widgets.

#include "platform/graphics/Rect.h"
#include "widgets/foundation/Control.h"
#include "widgets/foundation/WidgetContainer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvix {

/// A control whose view takes its child widgets' views, stacked by its "children" list. It does
/// not lay its children out: each child places itself from its own "layoutData" against this
/// composite's view.
///
/// Restacking, after every "children" set (even of the same list) and every child view added:
///  1. The ids of "children" are walked in order. The child being attached is matched by its id,
///     since it is not registered yet; the others are looked up in the session.
///  2. Ids that name nothing, objects that are not widgets and widgets whose views are not
///     direct subviews of this composite's view are skipped.
///  3. The first child placed is not moved; each later one goes directly above the one before.
///     So the last listed id ends on top, and children not listed keep their places.
///
/// A restack leaves the listed children one directly above the other. One that finds them so
/// costs a lookup per listed id and one search; one that moves views costs that and a pass over
/// the subviews, however many it moves (a list reversed included). While nothing else has
/// restacked the view since, the restack on a child view added costs what that child changes:
/// one not listed stays on top, and one listed after a child already placed goes directly above
/// the nearest such child, which is where the whole walk would put it. So children created in the
/// order of a long list cost one move each, not a walk of the list each.
///
/// "clientArea" is stored for the server only. Main thread only.
class AbstractComposite : public RemoteClass<AbstractComposite, Control>, public WidgetContainer {
public:
    using RemoteClass::RemoteClass;
    ~AbstractComposite() override;

    static const PropertyTable& properties();
    /// `Control`'s names plus "clientArea" and "children".
    static const PropertyNames& remoteObjectProperties();

    // WidgetContainer
    /// Adds the child's view on top, then restacks.
    void addWidgetView(BasicWidget& child) override;
    /// Takes the child's view out of its superview; never the session's root view.
    void removeWidgetView(const Widget& child) override;

    /// Takes a widget child's view out, then the base's removal from the child list.
    void removeObject(const RemoteObject& child) override;

    const platform::Value& children() const { return m_children; }
    /// Stores the id list (null: empty) and restacks.
    void setChildren(std::optional<platform::Value> children);
    platform::Rect clientArea() const { return m_clientArea; }
    void setClientArea(platform::Rect area) { m_clientArea = area; }

    /// How many listed ids restacks have looked up in this process, for tests that check a
    /// restack costs what it changes.
    static std::uint64_t restackLookupsForTesting();

protected:
    /// Restacks the child views by "children"; `added` is the child being attached, if any.
    void childrenChanged(BasicWidget* added);

private:
    /// The child view listed with `id`, when it is a direct subview of `own`.
    std::shared_ptr<platform::View> listedSubview(const std::string& id, BasicWidget* added, const platform::View& own) const;
    /// The whole restack of the class comment.
    void restack(BasicWidget* added, platform::View& own);
    /// Whether the walk would move none of the `listed` views (resolved, in list order).
    static bool isStackedAsListed(const std::vector<std::shared_ptr<platform::View>>& listed, const platform::View& own);
    /// Restacks the `listed` views in one pass over the subviews.
    static void stackAsListed(const std::vector<std::shared_ptr<platform::View>>& listed, platform::View& own);
    /// Places `added`, just put on top, where a whole restack would, when the listed children
    /// stood settled before; false when only a whole restack can tell.
    bool placeAdded(BasicWidget& added, const std::shared_ptr<platform::View>& own);

    platform::Value m_children = platform::Value::array();
    platform::Rect m_clientArea;
    // Where each listed id stands in m_children (views of its strings), made on the first add
    // after the list was set; empty while not made or when the list names an id twice.
    std::unordered_map<std::string_view, std::size_t> m_listed;
    bool m_listedMade = false;
    bool m_listRepeats = false;
    // The view's subview placements after this composite's last restack: equal to them, the
    // listed children still stand one directly above the other. Nothing before a first restack.
    std::optional<std::uint64_t> m_settledPlacements;
    std::weak_ptr<platform::View> m_settledView; // the view they were counted on
};

} // namespace morvix
