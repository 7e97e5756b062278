#pragma once
// Our own writer of MSI databases for tests: the streams of a PackageSpec (string pool,
// catalog, column-major tables, summary information) in a compound file of our writer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/msi/cfb_writer.h"
#include "tests/support/msi/msi_tables.h"

namespace orvane::test::msi {

struct SummaryProperty {
  std::uint32_t id = 0;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> value;  // the bytes after the type word
};

struct MsiWriteOptions {
  bool wide_references = false;                    // 3-byte string references
  std::optional<std::vector<std::uint8_t>> summary;  // replaces the summary stream
  std::vector<SummaryProperty> extra_summary;      // appended to the usual properties
  std::vector<CfbStream> extra_streams;
  std::vector<std::string> omit_streams;           // table or stream names left out
  std::vector<std::string> extra_tables;           // catalog names without columns or rows
  std::uint32_t codepage = 1252;
};

// Summary information with the given properties (one section).
std::vector<std::uint8_t> summary_stream(const std::vector<SummaryProperty>& properties);
SummaryProperty text_property(std::uint32_t id, const std::string& text);
// The usual properties: code page, template, revision number, page count, word count.
std::vector<SummaryProperty> usual_summary(const std::string& template_text);

// The streams of the package, named as stored (table names encoded).
std::vector<CfbStream> msi_streams(const PackageSpec& spec, const MsiWriteOptions& options = {});
// The stored name of a table's stream.
std::string stream_name(const std::string& table);

CfbImage write_msi_package(const PackageSpec& spec, const MsiWriteOptions& options = {}, CfbOptions cfb = {});

}  // namespace orvane::test::msi
