#pragma once
// The children of a tree item by row, where rows without an item take no memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace morvix {

class TreeItem;

/// The rows of one tree level: a length, and the items in the rows that have one. A row without
/// an item (the placeholder of a virtual level, waiting for the peer to fill it) is only counted,
/// so a level declared with a million rows costs what the items the peer made cost. Changes shift
/// the rows after them, as inserting into or erasing from a list does.
///
/// The items are kept in a balanced tree in row order, each with the placeholders directly before
/// it, and each node knows the rows below it: finding a row, finding an item's row, inserting and
/// erasing cost the logarithm of the items, whatever the row, so that a level filled, emptied or
/// reordered one row at a time costs what its items cost, not their square. Owned by its item;
/// main thread.
class SubItemList final {
public:
    SubItemList();
    ~SubItemList();
    SubItemList(const SubItemList&) = delete;
    SubItemList& operator=(const SubItemList&) = delete;

    /// The number of rows, placeholders included.
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    /// The item in `row`; null for a placeholder and for a row past the end.
    std::shared_ptr<TreeItem> operator[](std::size_t row) const;
    /// The item in the last row; null for a placeholder and for an empty list.
    std::shared_ptr<TreeItem> back() const;
    /// The row of `item` (its first when it is listed twice); none when it is not in the list.
    std::optional<std::size_t> rowOf(const TreeItem& item) const;
    bool contains(const TreeItem& item) const { return m_rows.count(&item) != 0; }
    /// The items in row order, the placeholders passed over.
    std::vector<std::shared_ptr<TreeItem>> items() const;
    /// How many rows hold an item.
    std::size_t itemCount() const { return m_rows.size(); }

    /// Cuts the list to `length` rows, dropping the items in the rows cut off, or lengthens it
    /// with placeholders.
    void resize(std::size_t length);
    /// Empties the list.
    void clear() { resize(0); }
    /// Puts `item` (null for a placeholder) in a new row at `row` (clamped to the end); the rows
    /// from there on move down by one.
    void insert(std::size_t row, std::shared_ptr<TreeItem> item);
    /// Removes `row`; the rows after it move up by one. Nothing for a row past the end.
    void erase(std::size_t row);
    /// Puts `item` (null for a placeholder) in `row` in place of what was there. Nothing for a
    /// row past the end.
    void replace(std::size_t row, std::shared_ptr<TreeItem> item);

    /// How many nodes the lists of this process have stepped through to find rows and items, for
    /// tests that check an edit costs what it touches.
    static std::uint64_t stepsForTesting();

private:
    struct Node;
    struct Split;
    /// The node whose item or placeholders hold `row`, and where `row` lies in them (the item
    /// itself at the node's gap); no node for a row past the last item.
    struct Place {
        Node* node = nullptr;
        std::size_t offset = 0;
    };

    Place locate(std::size_t row) const;
    std::size_t rowOfNode(const Node& node) const;
    Node* makeNode(std::shared_ptr<TreeItem> item, std::size_t gap);
    /// Splits `tree` at `row`: the rows before it, the rest, and how many placeholders before the
    /// first item of the rest went with the rows before (they are in no node any more).
    Split split(Node* tree, std::size_t row);
    Node* merge(Node* left, Node* right);
    /// Adds `delta` rows (of a changed gap) to `node` and the nodes above it.
    void addRows(Node* node, std::ptrdiff_t delta);
    /// Takes `node` out of the tree and frees it, keeping its item for the caller.
    std::shared_ptr<TreeItem> unlink(Node* node);
    void forget(const Node& node);
    void freeTree(Node* tree, std::vector<std::shared_ptr<TreeItem>>& released);

    Node* m_root = nullptr;
    std::size_t m_trailing = 0; // placeholders after the last item
    std::uint32_t m_seed = 0x9e3779b9u; // the nodes' priorities, the same in every run
    std::unordered_multimap<const TreeItem*, Node*> m_rows;
};

} // namespace morvix
