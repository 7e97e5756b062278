#pragma once
// What only the Linux model can plant for the transaction tests: a FIFO in a file's place.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace orvane::transaction::test {

inline void plant_fifo(const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

}  // namespace orvane::transaction::test
