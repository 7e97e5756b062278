/*
 * Checks that owned paths do not collide or nest below files and links, and follows declared links
 * through the declared entries alone. Link resolution is a work queue: a target is split into
 * components, each is applied to the current directory, and when the result is itself a link, its
 * target goes to the front of the queue. The expansion count and the set of open links start
 * afresh for each declared link, while the work and key-byte totals run on in the caller's budget.
 */
#include "native/inventory_store/owned_paths.h"

#include <deque>
#include <set>
#include <vector>

#include "native/inventory_store/path_rules.h"
#include "native/inventory_store/text_rules.h"

namespace orvane::inventory {
namespace {

InventoryError path_error(std::string_view reason) { return InventoryError::invalid_path(reason); }

// One pending item: a target component, or the end of a link whose expansion is under way.
struct Pending {
  bool end_of_link = false;
  std::string_view text;  // the component, or the link's key; both live in the link map
};

// Builds the same NUL-separated form the map keys have, so the result can be looked up directly.
// No components give the empty key, the installation's own root.
std::string join_components(const std::vector<std::string_view>& components) {
  std::string key;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i) key += '\0';
    key += components[i];
  }
  return key;
}

// Puts the components of `target` (split at every slash) at the front, in order, followed
// by `after` when given.
void push_front_target(std::deque<Pending>& queue, std::string_view target, const Pending* after,
                       std::uint64_t& components_pending) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = target.find('/', start);
    parts.push_back(target.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Pushed first and in reverse, the items come out in reading order: target "a/b" with a mark
  // gives a, b, mark, then whatever was queued before. An empty target, a leading slash or a
  // trailing one leaves an empty component, which resolve_one refuses.
  if (after) queue.push_front(*after);
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) queue.push_front({false, *it});
  components_pending += parts.size();
}

InventoryResult<void> resolve_one(std::string_view link_key, std::string_view target, const LinkMap& links,
                                  const OwnedPathMap& entries, std::string_view executable_key,
                                  ValidationBudget& budget) {
  // The directory that holds the link.
  std::vector<std::string_view> current;
  {
    std::size_t start = 0;
    for (;;) {
      const std::size_t nul = link_key.find('\0', start);
      if (nul == std::string_view::npos) break;
      current.push_back(link_key.substr(start, nul - start));
      start = nul + 1;
    }
  }
  // Holds the sum of size + 1 over `current` at each step, so every push and pop below must adjust
  // both. For the link "bin" NUL "tool" it starts at 4, as the link's own name is left out.
  std::uint64_t resolved_bytes = 0;
  for (std::string_view c : current) resolved_bytes += c.size() + 1;

  std::deque<Pending> queue;
  std::uint64_t components_pending = 0;
  push_front_target(queue, target, nullptr, components_pending);
  // Links whose targets are still being walked. With a -> "b" and b -> "a", starting at a, the
  // second arrival at a finds it here and fails as a cycle. The end mark removes a link again, so
  // "d/../d/f" may pass through the link d twice.
  std::set<std::string_view, std::less<>> active{link_key};
  std::uint32_t expansions = 0;

  while (!queue.empty()) {
    const Pending item = queue.front();
    queue.pop_front();
    if (!item.end_of_link) --components_pending;
    if (budget.link_work >= kLinkTraversalBudget) {
      return fail(InventoryError::limit_exceeded(labels::kSymlinkTraversalWork));
    }
    ++budget.link_work;
    if (item.end_of_link) {
      active.erase(item.text);
      continue;
    }
    const std::string_view component = item.text;
    if (component == ".") continue;
    if (component == "..") {
      // Links are expanded as soon as they are reached, so ".." leaves the resolved directory:
      // with d -> "x/y", the target "d/.." ends at x. An empty `current` is the installation root,
      // and going above it is an escape.
      if (current.empty()) return fail(path_error(record_reasons::kLinkEscapes));
      resolved_bytes -= current.back().size() + 1;
      current.pop_back();
      continue;
    }
    if (component.empty()) return fail(path_error(record_reasons::kEmptyLinkComponent));
    if (current.size() >= kMaxResolvedComponents) {
      return fail(InventoryError::limit_exceeded(labels::kResolvedLinkComponents));
    }
    current.push_back(component);
    resolved_bytes += component.size() + 1;
    if (resolved_bytes > kMaxResolvedBytes) return fail(InventoryError::limit_exceeded(labels::kResolvedLinkBytes));
    // Charged before the key is built, because each step joins the whole path anew and long chains
    // add up.
    ORVANE_TRY_VOID(charge_key_bytes(budget.key_bytes, resolved_bytes));
    const std::string candidate = join_components(current);
    if (auto link = links.find(candidate); link != links.end()) {
      if (++expansions > kMaxLinkExpansions) return fail(InventoryError::limit_exceeded(labels::kSymlinkExpansions));
      if (!active.insert(link->first).second) return fail(path_error(record_reasons::kCyclicLink));
      // A link's target is relative to the directory holding the link, so the link's own name is
      // taken off before its target is queued.
      resolved_bytes -= current.back().size() + 1;
      current.pop_back();
      const Pending mark{true, link->first};
      push_front_target(queue, link->second, &mark, components_pending);
      continue;
    }
    // A file may only come last. The pending count includes components of enclosing targets but no
    // end marks, which is why the queue's size would not do: for "l/x" with l -> "f", x is still
    // pending at f, and the link fails. A path found in neither map is no error here.
    if (auto entry = entries.find(candidate);
        entry != entries.end() && entry->second == OwnedPathKind::File && components_pending > 0) {
      return fail(path_error(record_reasons::kLinkTraversesFile));
    }
  }
  // Other links may end at a directory or at a path that is not declared.
  if (link_key != executable_key) return {};
  ORVANE_TRY_VOID(charge_key_bytes(budget.key_bytes, resolved_bytes));
  const auto entry = entries.find(join_components(current));
  if (entry == entries.end() || entry->second != OwnedPathKind::File) {
    return fail(InventoryError::invalid_record(record_reasons::kExecutableLinkUnresolved));
  }
  return {};
}

}  // namespace

InventoryResult<void> insert_owned_path(OwnedPathMap& map, std::string key, OwnedPathKind kind) {
  if (!map.emplace(std::move(key), kind).second) return fail(path_error(record_reasons::kDuplicateOwnedPath));
  return {};
}

InventoryResult<void> check_owned_descendants(const OwnedPathMap& map) {
  const std::string* previous = nullptr;
  OwnedPathKind previous_kind = OwnedPathKind::Directory;
  for (const auto& [key, kind] : map) {
    // Comparing neighbours is enough: NUL sorts before all other bytes, so a key below the
    // previous one would have to come next. If the next key is not below it, no later key is.
    if (previous && previous_kind != OwnedPathKind::Directory && key.size() > previous->size() &&
        key_at_or_below(*previous, key)) {
      return fail(path_error(record_reasons::kDescendantTraversesFile));
    }
    previous = &key;
    previous_kind = kind;
  }
  return {};
}

InventoryResult<void> resolve_declared_links(const LinkMap& links, const OwnedPathMap& entries,
                                             std::string_view executable_key, ValidationBudget& budget) {
  for (const auto& [key, target] : links) {
    ORVANE_TRY_VOID(resolve_one(key, target, links, entries, executable_key, budget));
  }
  return {};
}

}  // namespace orvane::inventory
