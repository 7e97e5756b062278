/*
 * Tests the rules for the set of paths an install owns and for the symlinks declared among them.
 * Everything works on comparison keys held in maps; no links are made on disk. The first test
 * fills an OwnedPathMap and then checks it as a whole, while the others describe a small tree in a
 * LinkSet and resolve it. A LinkSet's budget keeps its charges between calls, so cases use a fresh
 * set unless they test that.
 */
#include "native/inventory_store/owned_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "native/inventory_store/path_rules.h"
#include "tests/native/inventory_store/store_test_support.h"

namespace orvane::inventory {
namespace {

using testing::key;
using testing::limit_error;
using testing::path_error;
using testing::record_error;
namespace rr = record_reasons;

TEST(OwnedPaths, DuplicatesAndDescendants) {
  OwnedPathMap map;
  ASSERT_TRUE(insert_owned_path(map, key({"a"}), OwnedPathKind::Directory));
  // The key alone decides: a different kind does not make the second entry acceptable.
  EXPECT_EQ(insert_owned_path(map, key({"a"}), OwnedPathKind::File).error(), path_error(rr::kDuplicateOwnedPath));
  ASSERT_TRUE(insert_owned_path(map, key({"a", "b"}), OwnedPathKind::File));
  EXPECT_TRUE(check_owned_descendants(map));
  // A key that only begins with the file's bytes is no descendant.
  ASSERT_TRUE(insert_owned_path(map, key({"a", "bc"}), OwnedPathKind::File));
  EXPECT_TRUE(check_owned_descendants(map));
  for (OwnedPathKind parent : {OwnedPathKind::File, OwnedPathKind::Symlink}) {
    OwnedPathMap nested = map;
    // Written through the map because insert_owned_path would refuse the existing key. The
    // insertion below then succeeds even under a file, so bad nesting is found only by
    // check_owned_descendants, which has to run after the map is filled.
    nested[key({"a", "b"})] = parent;
    ASSERT_TRUE(insert_owned_path(nested, key({"a", "b", "c"}), OwnedPathKind::Directory));
    EXPECT_EQ(check_owned_descendants(nested).error(), path_error(rr::kDescendantTraversesFile));
  }
}

// Gathers the arguments of resolve_declared_links. Each link has to be in both maps, its target in
// links and its kind in entries, which is why link() writes the two together.
struct LinkSet {
  LinkMap links;
  OwnedPathMap entries;
  ValidationBudget budget;

  void link(std::initializer_list<std::string_view> path, std::string target) {
    links[key(path)] = std::move(target);
    entries[key(path)] = OwnedPathKind::Symlink;
  }
  void file(std::initializer_list<std::string_view> path) { entries[key(path)] = OwnedPathKind::File; }
  void dir(std::initializer_list<std::string_view> path) { entries[key(path)] = OwnedPathKind::Directory; }
  // "none" is no path in these trees, so the executable rule comes into play only when a test
  // passes a key.
  InventoryResult<void> resolve(std::string_view executable = "none") {
    return resolve_declared_links(links, entries, executable, budget);
  }
};

TEST(DeclaredLinks, EscapesCyclesAndFiles) {
  {
    LinkSet s;
    // The link lies at the top, so ".." leads above the root.
    s.link({"top"}, "..");
    EXPECT_EQ(s.resolve().error(), path_error(rr::kLinkEscapes));
  }
  {
    LinkSet s;
    s.dir({"d"});
    // From inside d the same target leads to the root itself, which is still allowed.
    s.link({"d", "up"}, "..");
    EXPECT_TRUE(s.resolve());
  }
  {
    LinkSet s;
    s.link({"a"}, "b");
    s.link({"b"}, "a");
    EXPECT_EQ(s.resolve().error(), path_error(rr::kCyclicLink));
  }
  {
    LinkSet s;
    // The "." step is dropped, so the target is the link itself.
    s.link({"self"}, "./self");
    EXPECT_EQ(s.resolve().error(), path_error(rr::kCyclicLink));
  }
  {
    // Two links that lead to one third link are no cycle.
    LinkSet s;
    s.dir({"d"});
    s.link({"a"}, "c");
    s.link({"b"}, "c");
    s.link({"c"}, "d");
    EXPECT_TRUE(s.resolve());
  }
  {
    LinkSet s;
    s.file({"f"});
    // A file may be the end of a target, as in the next case, but not a step on the way to "x".
    s.link({"through"}, "f/x");
    EXPECT_EQ(s.resolve().error(), path_error(rr::kLinkTraversesFile));
  }
  {
    LinkSet s;
    s.file({"f"});
    s.link({"to"}, "f");
    // A target that no entry tracks is accepted for an ordinary link.
    s.link({"untracked"}, "nowhere/at/all");
    EXPECT_TRUE(s.resolve());
  }
  {
    LinkSet s;
    s.dir({"d"});
    s.link({"d", "l"}, "x//y");
    EXPECT_EQ(s.resolve().error(), path_error(rr::kEmptyLinkComponent));
  }
}

TEST(DeclaredLinks, ExecutableMustEndAtATrackedFile) {
  LinkSet s;
  s.dir({"bin"});
  s.file({"bin", "real"});
  s.link({"run"}, "hop");
  s.link({"hop"}, "bin/./real");
  s.link({"dir"}, "bin");
  s.link({"lost"}, "bin/missing");
  // run leads to hop and then to bin/real, a tracked file. dir and lost are resolved in this call
  // too and pass, because ending at a directory or at an untracked path matters only for the
  // executable.
  EXPECT_TRUE(s.resolve(key({"run"})));
  EXPECT_EQ(s.resolve(key({"dir"})).error(), record_error(rr::kExecutableLinkUnresolved));
  EXPECT_EQ(s.resolve(key({"lost"})).error(), record_error(rr::kExecutableLinkUnresolved));
}

TEST(DeclaredLinks, Budgets) {
  // A chain of 40 links after the starting link resolves; 41 exceed the expansions.
  for (int chain : {40, 41}) {
    LinkSet s;
    s.file({"end"});
    // The bound is inclusive: for 40 this makes l0 to l40, so l0 has 40 more links to follow
    // before "end".
    for (int i = 0; i <= chain; ++i) {
      const std::string name = "l" + std::to_string(i);
      const std::string next = i == chain ? "end" : "l" + std::to_string(i + 1);
      s.link({name}, next);
    }
    // Only the first link's chain is long; the others are shorter suffixes of it.
    const auto got = s.resolve();
    if (chain == 40) {
      EXPECT_TRUE(got) << inventory_error_text(got.error());
    } else {
      EXPECT_EQ(got.error(), limit_error(labels::kSymlinkExpansions));
    }
  }
  {
    LinkSet s;
    std::string target;
    // Leaves the first component without a slash, so the target stays relative and has exactly 129
    // components.
    for (int i = 0; i < 129; ++i) target += i ? "/c" : "c";
    s.link({"deep"}, target);
    EXPECT_EQ(s.resolve().error(), limit_error(labels::kResolvedLinkComponents));
  }
  {
    LinkSet s;
    // Just two components but 40,001 bytes, so the byte limit is met and not the component limit.
    s.link({"wide"}, std::string(20'000, 'a') + "/" + std::string(20'000, 'b'));
    EXPECT_EQ(s.resolve().error(), limit_error(labels::kResolvedLinkBytes));
  }
  {
    LinkSet s;
    s.link({"a"}, "x");
    // This link costs one unit of work, so the first call lands exactly on the budget and passes;
    // the second call finds nothing left.
    s.budget.link_work = kLinkTraversalBudget - 1;
    EXPECT_TRUE(s.resolve());
    EXPECT_EQ(s.budget.link_work, kLinkTraversalBudget);
    EXPECT_EQ(s.resolve().error(), limit_error(labels::kSymlinkTraversalWork));
  }
  {
    LinkSet s;
    s.link({"a"}, "x");
    // One byte remains, too little for the keys this link needs.
    s.budget.key_bytes = kComparisonKeyBudget - 1;
    EXPECT_EQ(s.resolve().error(), limit_error(labels::kComparisonKeyBytes));
  }
}

}  // namespace
}  // namespace orvane::inventory
