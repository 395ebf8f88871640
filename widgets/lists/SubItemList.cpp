#include "widgets/lists/SubItemList.h"

#include <algorithm>
#include <utility>

namespace morvix {

namespace {

// Node steps of every list; main thread only.
std::uint64_t g_steps = 0;

} // namespace

// One item and the placeholders directly before it. The nodes form a treap: in row order from
// left to right, and each node's priority above its children's, so that the tree stays balanced
// whatever the order of the changes.
struct SubItemList::Node {
    std::shared_ptr<TreeItem> item; // never null
    std::size_t gap = 0; // placeholders directly before the item
    std::size_t rows = 1; // the rows of the subtree: its items and the placeholders before each
    std::uint32_t priority = 0;
    Node* left = nullptr;
    Node* right = nullptr;
    Node* parent = nullptr;

    static std::size_t rowsOf(const Node* node) { return node ? node->rows : 0; }
    // Counts the rows again after a change below, and has the children point back here.
    void update()
    {
        rows = rowsOf(left) + gap + 1 + rowsOf(right);
        if (left)
            left->parent = this;
        if (right)
            right->parent = this;
    }
    // The node of the next item; null for the last.
    Node* next()
    {
        Node* node = this;
        if (node->right) {
            for (node = node->right; node->left; node = node->left) { }
            return node;
        }
        while (node->parent && node->parent->right == node)
            node = node->parent;
        return node->parent;
    }
};

struct SubItemList::Split {
    Node* before = nullptr;
    Node* after = nullptr;
    std::size_t carried = 0;
};

SubItemList::SubItemList() = default;

SubItemList::~SubItemList()
{
    std::vector<std::shared_ptr<TreeItem>> released;
    freeTree(std::exchange(m_root, nullptr), released);
}

std::uint64_t SubItemList::stepsForTesting()
{
    return g_steps;
}

std::size_t SubItemList::size() const
{
    return Node::rowsOf(m_root) + m_trailing;
}

SubItemList::Place SubItemList::locate(std::size_t row) const
{
    for (Node* node = m_root; node;) {
        ++g_steps;
        std::size_t before = Node::rowsOf(node->left);
        if (row < before) {
            node = node->left;
            continue;
        }
        row -= before;
        if (row <= node->gap)
            return { node, row };
        row -= node->gap + 1;
        node = node->right;
    }
    return {};
}

std::size_t SubItemList::rowOfNode(const Node& node) const
{
    std::size_t row = Node::rowsOf(node.left) + node.gap;
    for (const Node* child = &node; child->parent; child = child->parent) {
        ++g_steps;
        if (child->parent->right == child)
            row += Node::rowsOf(child->parent->left) + child->parent->gap + 1;
    }
    return row;
}

std::shared_ptr<TreeItem> SubItemList::operator[](std::size_t row) const
{
    auto place = locate(row);
    return place.node && place.offset == place.node->gap ? place.node->item : nullptr;
}

std::shared_ptr<TreeItem> SubItemList::back() const
{
    return empty() ? nullptr : (*this)[size() - 1];
}

std::optional<std::size_t> SubItemList::rowOf(const TreeItem& item) const
{
    auto [first, last] = m_rows.equal_range(&item);
    std::optional<std::size_t> row;
    for (auto entry = first; entry != last; ++entry) {
        std::size_t found = rowOfNode(*entry->second);
        if (!row || found < *row)
            row = found;
    }
    return row;
}

std::vector<std::shared_ptr<TreeItem>> SubItemList::items() const
{
    std::vector<std::shared_ptr<TreeItem>> items;
    items.reserve(m_rows.size());
    std::vector<const Node*> path;
    for (const Node* node = m_root; node || !path.empty();) {
        if (node) {
            path.push_back(node);
            node = node->left;
            continue;
        }
        node = path.back();
        path.pop_back();
        items.push_back(node->item);
        node = node->right;
    }
    return items;
}

// MARK: Changes

void SubItemList::resize(std::size_t length)
{
    std::size_t itemRows = Node::rowsOf(m_root);
    if (length >= itemRows) {
        m_trailing = length - itemRows;
        return;
    }
    // Let go of after the list is whole again: an item's last owner may be this list.
    std::vector<std::shared_ptr<TreeItem>> released;
    Split parts = split(m_root, length);
    m_root = parts.before;
    m_trailing = parts.carried;
    freeTree(parts.after, released);
}

void SubItemList::insert(std::size_t row, std::shared_ptr<TreeItem> item)
{
    row = std::min(row, size());
    if (!item) {
        auto place = locate(row);
        if (!place.node) {
            ++m_trailing;
            return;
        }
        ++place.node->gap;
        for (Node* node = place.node; node; node = node->parent)
            node->update();
        return;
    }
    std::size_t itemRows = Node::rowsOf(m_root);
    if (row >= itemRows) {
        std::size_t gap = row - itemRows;
        m_trailing -= gap;
        m_root = merge(m_root, makeNode(std::move(item), gap));
        return;
    }
    Split parts = split(m_root, row);
    m_root = merge(merge(parts.before, makeNode(std::move(item), parts.carried)), parts.after);
}

void SubItemList::erase(std::size_t row)
{
    if (row >= size())
        return;
    auto place = locate(row);
    if (!place.node) {
        --m_trailing;
        return;
    }
    if (place.offset < place.node->gap) {
        --place.node->gap;
        for (Node* node = place.node; node; node = node->parent)
            node->update();
        return;
    }
    // The item's placeholders go before the next item, or after the last.
    Node* next = place.node->next();
    std::size_t gap = place.node->gap;
    auto released = unlink(place.node);
    if (!next) {
        m_trailing += gap;
        return;
    }
    next->gap += gap;
    for (Node* node = next; node; node = node->parent)
        node->update();
}

void SubItemList::replace(std::size_t row, std::shared_ptr<TreeItem> item)
{
    if (row >= size())
        return;
    auto place = locate(row);
    bool holdsItem = place.node && place.offset == place.node->gap;
    if (holdsItem && item) {
        forget(*place.node);
        auto released = std::exchange(place.node->item, std::move(item));
        m_rows.emplace(place.node->item.get(), place.node);
        return;
    }
    if (!holdsItem && !item)
        return;
    erase(row);
    insert(row, std::move(item));
}

// MARK: The tree

SubItemList::Node* SubItemList::makeNode(std::shared_ptr<TreeItem> item, std::size_t gap)
{
    // xorshift32: priorities that look random to the rows and are the same in every run.
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    auto* node = new Node { std::move(item), gap, gap + 1, m_seed };
    m_rows.emplace(node->item.get(), node);
    return node;
}

SubItemList::Split SubItemList::split(Node* tree, std::size_t row)
{
    if (!tree)
        return {};
    ++g_steps;
    std::size_t before = Node::rowsOf(tree->left);
    if (row <= before) {
        Split parts = split(tree->left, row);
        tree->left = parts.after;
        tree->update();
        tree->parent = nullptr;
        parts.after = tree;
        return parts;
    }
    if (row <= before + tree->gap) {
        // The split falls among the item's placeholders: those before it go with the rows
        // before, counted only.
        Split parts { tree->left, tree, row - before };
        if (parts.before)
            parts.before->parent = nullptr;
        tree->gap -= parts.carried;
        tree->left = nullptr;
        tree->update();
        tree->parent = nullptr;
        return parts;
    }
    Split parts = split(tree->right, row - before - tree->gap - 1);
    tree->right = parts.before;
    tree->update();
    tree->parent = nullptr;
    parts.before = tree;
    return parts;
}

SubItemList::Node* SubItemList::merge(Node* left, Node* right)
{
    Node* merged = nullptr;
    if (!left || !right) {
        merged = left ? left : right;
    } else if (left->priority > right->priority) {
        ++g_steps;
        left->right = merge(left->right, right);
        left->update();
        merged = left;
    } else {
        ++g_steps;
        right->left = merge(left, right->left);
        right->update();
        merged = right;
    }
    // A root for now: the caller that hangs it below a node updates that node.
    if (merged)
        merged->parent = nullptr;
    return merged;
}

std::shared_ptr<TreeItem> SubItemList::unlink(Node* node)
{
    Node* parent = node->parent;
    Node* joined = merge(node->left, node->right);
    if (!parent) {
        m_root = joined;
    } else {
        (parent->left == node ? parent->left : parent->right) = joined;
        for (Node* above = parent; above; above = above->parent)
            above->update();
    }
    forget(*node);
    auto item = std::move(node->item);
    delete node;
    return item;
}

void SubItemList::forget(const Node& node)
{
    auto [first, last] = m_rows.equal_range(node.item.get());
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == &node) {
            m_rows.erase(entry);
            return;
        }
    }
}

void SubItemList::freeTree(Node* tree, std::vector<std::shared_ptr<TreeItem>>& released)
{
    std::vector<Node*> pending { tree };
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        pending.push_back(node->left);
        pending.push_back(node->right);
        forget(*node);
        released.push_back(std::move(node->item));
        delete node;
    }
}

} // namespace morvix
