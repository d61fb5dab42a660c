// Test archives for the asset scheme: written with the project's ZIP writer to a temporary
// file and read back into memory, plus the record surgery that damages one entry.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zip/archive_writer.h"

namespace qelt::testing {

// The archive holding `entries` (name, content) in this order.
inline std::vector<uint8_t> make_archive(
    const std::vector<std::pair<std::string, std::string>>& entries) {
  static std::atomic<int> counter{0};
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("qelt_assets_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".zip");
  auto writer = zip::ArchiveWriter::create(path);
  EXPECT_TRUE(writer.ok());
  for (const auto& [name, content] : entries) {
    EXPECT_TRUE(writer->start_entry(name).ok());
    EXPECT_TRUE(writer->write(std::string_view(content)).ok());
  }
  EXPECT_TRUE(writer->finish().ok());
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove(path);
  return bytes;
}

inline uint32_t get_le(const std::vector<uint8_t>& bytes, size_t at, int size) {
  uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | bytes[at + static_cast<size_t>(i)];
  return v;
}

inline void put_le(std::vector<uint8_t>& bytes, size_t at, int size, uint32_t v) {
  for (int i = 0; i < size; ++i)
    bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> 8 * i);
}

// Where the central directory record of the entry `name` begins (the archive has no comment).
inline size_t central_record(const std::vector<uint8_t>& bytes, std::string_view name) {
  const size_t end_record = bytes.size() - 22;
  size_t at = get_le(bytes, end_record + 16, 4);
  for (uint32_t i = 0; i < get_le(bytes, end_record + 10, 2); ++i) {
    const size_t name_size = get_le(bytes, at + 28, 2);
    if (std::string_view(reinterpret_cast<const char*>(&bytes[at + 46]), name_size) == name) {
      return at;
    }
    at += 46 + name_size + get_le(bytes, at + 30, 2) + get_le(bytes, at + 32, 2);
  }
  ADD_FAILURE() << "no entry " << name;
  return 0;
}

// The entry's content no longer matches its recorded CRC-32.
inline void break_crc(std::vector<uint8_t>& bytes, std::string_view name) {
  const size_t at = central_record(bytes, name) + 16;
  put_le(bytes, at, 4, get_le(bytes, at, 4) ^ 1);
}

// The entry claims a compression method nobody reads.
inline void set_method(std::vector<uint8_t>& bytes, std::string_view name, uint16_t method) {
  put_le(bytes, central_record(bytes, name) + 10, 2, method);
}

}  // namespace qelt::testing
