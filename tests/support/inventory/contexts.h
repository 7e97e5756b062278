#pragma once
// Reading one JSON text in each of the three reading contexts, for tables of cases: the
// text reader over the document (only whitespace may follow the value), buffered content
// read from the text, and the value tree parsed from it (a repeated name keeps its last
// value, as the tree cannot hold it twice).

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "native/json/content.h"
#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/json/record.h"
#include "native/json/value.h"

namespace orvane::inventory::fixtures {

template <class F>
auto read_text(std::string_view in, F&& read) {
  return json::read_document(in, read);
}

template <class F>
auto read_in_content(std::string_view in, F&& read) -> std::invoke_result_t<F&, json::Content&> {
  json::Reader rd(in);
  auto c = json::read_content(rd);
  if (!c) return json::fail(json::Error{"bad fixture: " + c.error().text()});
  return read(*c);
}

template <class F>
auto read_in_tree(std::string_view in, F&& read) -> std::invoke_result_t<F&, json::Value&> {
  auto v = json::parse_value(in);
  if (!v) return json::fail(json::Error{"bad fixture: " + v.error().text()});
  return read(*v);
}

// "ok", or the error: with its position when `with_position`, else the message alone.
template <class R>
std::string outcome(const R& r, bool with_position = false) {
  if (r) return "ok";
  return with_position ? r.error().text() : r.error().message;
}

// One row of a table: the input and what each context gives. A text column that names a
// position is compared with it; otherwise only the message is compared.
struct ContextCase {
  std::string in;
  std::string text;
  std::string content;
  std::string value;
};

template <class T, class C, class V>
void check_contexts(const std::vector<ContextCase>& cases, T&& text, C&& content, V&& value) {
  for (const auto& c : cases) {
    const bool pos = c.text.find(" at line ") != std::string::npos;
    EXPECT_EQ(outcome(read_text(c.in, text), pos), c.text) << "text: " << c.in;
    if (!c.content.empty()) {
      EXPECT_EQ(outcome(read_in_content(c.in, content)), c.content) << "content: " << c.in;
    }
    if (!c.value.empty()) {
      EXPECT_EQ(outcome(read_in_tree(c.in, value)), c.value) << "tree: " << c.in;
    }
  }
}

// The same, with one reader written over its source.
template <class F>
void check_contexts(const std::vector<ContextCase>& cases, F&& read) {
  check_contexts(cases, read, read, read);
}

}  // namespace orvane::inventory::fixtures
