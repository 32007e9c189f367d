#pragma once
// Ministry of Justice cadastral map XML (one document, or a ZIP of them),
// read only: parcels, parcel boundary points and lines, and the remaining
// spatial primitives, in the plane coordinates of the map.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "geodata/GeoFeature.h"
#include "support/Bytes.h"
#include "support/XmlSax.h"

namespace formats {

// One element of a map document. The nodes of a tree lie in one array in
// document order, so the descendants of a node are the nodes right after it:
// looking one up is a scan, never a walk over pointers.
class ChizuXmlNode {
 public:
  // The element name without its namespace prefix.
  std::string_view Name() const { return name_; }
  // The character data directly inside the element, in document order.
  const std::string& Text() const { return text_; }
  // Attribute names without prefix, in document order.
  const std::vector<std::pair<std::string_view, std::string>>& Attributes() const { return attributes_; }
  const std::string* Attribute(std::string_view name) const;
  // None for the root.
  const ChizuXmlNode* Parent() const { return parent_ == 0 ? nullptr : this - parent_; }
  std::vector<const ChizuXmlNode*> Children() const;
  bool HasChildren() const { return descendants_ != 0; }
  template <class F>
  void ForEachChild(F&& f) const {
    for (const ChizuXmlNode* child = this + 1; child <= this + descendants_; child += child->descendants_ + 1) f(*child);
  }

  // The first descendant with this name in depth-first pre-order (the node
  // itself not considered), or none.
  const ChizuXmlNode* First(std::string_view name) const;
  // Appends every descendant with this name, in the same order.
  void All(std::string_view name, std::vector<const ChizuXmlNode*>& list) const;

 private:
  friend class ChizuXmlTreeBuilder;
  friend class ChizuXmlTree;

  std::string_view name_;  // interned in the tree
  std::uint32_t parent_ = 0;  // distance back to the parent; 0 for the root
  std::uint32_t descendants_ = 0;
  std::string text_;
  std::vector<std::pair<std::string_view, std::string>> attributes_;
};

// A whole document; its nodes stay where they are for its lifetime.
class ChizuXmlTree {
 public:
  ChizuXmlTree() = default;
  ChizuXmlTree(const ChizuXmlTree&) = delete;
  ChizuXmlTree& operator=(const ChizuXmlTree&) = delete;
  ChizuXmlTree(ChizuXmlTree&&) = default;
  ChizuXmlTree& operator=(ChizuXmlTree&&) = default;

  const ChizuXmlNode& Root() const { return nodes_.front(); }
  // Every element in document order, the root first.
  const std::vector<ChizuXmlNode>& Nodes() const { return nodes_; }

 private:
  friend class ChizuXmlTreeBuilder;
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<ChizuXmlNode> nodes_;
  // Element and attribute names, each held once (node-based: views stay valid).
  std::unordered_set<std::string, NameHash, std::equal_to<>> names_;
};

class ChizuXmlTreeBuilder final : public support::XmlSaxHandler {
 public:
  // The document's tree, or none when the XML cannot be parsed (malformed,
  // entities in use, an unknown encoding) or holds no element.
  static std::optional<ChizuXmlTree> Build(support::BytesView bytes);

  void StartElement(std::string_view name, const support::XmlElementReader& reader) override;
  void EndElement(std::string_view name) override;
  std::string* Text() override;

 private:
  std::string_view Intern(std::string_view name);

  ChizuXmlTree tree_;
  std::vector<std::uint32_t> open_;  // indexes of the elements not yet ended
};

struct ChizuXmlFormat {
  static geodata::GeoFeatureSet Read(support::BytesView bytes);

  // "任意座標系の地図です。…" after a map in arbitrary coordinates; empty
  // otherwise. Set by every Read on this thread.
  static inline thread_local std::string LastReadNote;
};

}  // namespace formats
