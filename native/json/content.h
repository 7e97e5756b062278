#pragma once
// Buffered content: an in-memory copy of one JSON value exactly as it was read, objects as
// the ordered list of their members (a repeated name stands twice). The members of tagged
// records are held back in this form until the tag names the variant, and then read from it
// by the same record rules as text and value tree. Filled from text or from a value tree;
// never written to a file. Its vocabulary is the value tree's (value.h).

#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/json/value.h"

namespace orvane::json {

using Content = Node<MemberOrder::AsRead>;
using ContentEntry = Content::Member;

// One value at the reader, every member kept in order.
Result<Content> read_content(Reader& reader);
// A value tree node taken over as content (objects in the tree's name order).
Content content_from_value(Value&& value);

}  // namespace orvane::json
