// site.zip was written by Info-ZIP's zip to a pipe (so its entries carry data descriptors):
// index.html deflated, the folder entry assets/ and assets/logo.bin stored. names.zip was
// written by Python's zipfile: "a.txt" twice ("first", then "second") and a name with a
// backslash separator.
#include "zip/archive_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace zip {
namespace {

std::vector<uint8_t> fixture(const char* name) {
  std::ifstream in(std::string("data/") + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string index_html() {
  std::string html = "<!doctype html>\n";
  for (int i = 0; i < 40; ++i) html += "<p>Brimlet Pro clips peaks.</p>\n";
  return html;
}

std::vector<uint8_t> logo_bin() {
  std::vector<uint8_t> bytes(256);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

void put16(std::vector<uint8_t>& bytes, size_t at, uint16_t v) {
  bytes[at] = static_cast<uint8_t>(v);
  bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  put16(bytes, at, static_cast<uint16_t>(v));
  put16(bytes, at + 2, static_cast<uint16_t>(v >> 16));
}

uint32_t get(const std::vector<uint8_t>& bytes, size_t at, int size) {
  uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | bytes[at + static_cast<size_t>(i)];
  return v;
}

size_t end_record(const std::vector<uint8_t>& bytes) { return bytes.size() - 22; }

// Where the central directory record of entry `index` begins.
size_t central_record(const std::vector<uint8_t>& bytes, size_t index) {
  size_t at = get(bytes, end_record(bytes) + 16, 4);
  for (size_t i = 0; i < index; ++i) {
    at += 46 + get(bytes, at + 28, 2) + get(bytes, at + 30, 2) + get(bytes, at + 32, 2);
  }
  return at;
}

TEST(ArchiveReader, ReadsStoredDeflatedAndFolderEntriesOfAnotherTool) {
  const std::vector<uint8_t> bytes = fixture("site.zip");
  const auto reader = ArchiveReader::open(bytes);
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  ASSERT_EQ(reader->size(), 3u);
  const struct {
    std::string_view name;
    Method method;
    bool directory;
    std::string content;
  } expected[] = {
      {"index.html", Method::Deflated, false, index_html()},
      {"assets/", Method::Stored, true, ""},
      {"assets/logo.bin", Method::Stored, false, text(logo_bin())},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& e = expected[i];
    SCOPED_TRACE(e.name);
    const EntryInfo& info = reader->entries()[i];
    EXPECT_EQ(info.name, e.name);
    EXPECT_EQ(info.method, static_cast<uint16_t>(e.method));
    EXPECT_EQ(info.is_directory(), e.directory);
    EXPECT_EQ(reader->find(e.name), i);
    const auto entry = reader->open_entry(e.name);
    ASSERT_TRUE(entry.ok()) << entry.error().message;
    const auto content = entry->read();
    ASSERT_TRUE(content.ok()) << content.error().message;
    EXPECT_EQ(text(*content), e.content);
  }
}

TEST(ArchiveReader, NamesAreExactAndTheLastOfARepeatedNameWins) {
  const std::vector<uint8_t> bytes = fixture("names.zip");
  const auto reader = ArchiveReader::open(bytes);
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  ASSERT_EQ(reader->size(), 3u);
  EXPECT_EQ(reader->find("a.txt"), 2u);
  EXPECT_EQ(text(*reader->open_entry("a.txt")->read()), "second");
  EXPECT_EQ(text(*reader->open_entry(size_t{0})->read()), "first");
  EXPECT_EQ(reader->find("assets\\style.css"), 1u);
  for (const std::string_view missing : {"assets/style.css", "A.TXT", "a.txt/", ""}) {
    EXPECT_FALSE(reader->find(missing).has_value()) << missing;
    const auto entry = reader->open_entry(missing);
    ASSERT_FALSE(entry.ok());
    EXPECT_EQ(entry.error().kind, ErrorKind::NotFound);
  }
  EXPECT_EQ(reader->open_entry(size_t{3}).error().kind, ErrorKind::NotFound);
}

TEST(ArchiveReader, AnEmptyArchiveAndATrailingCommentAreReadable) {
  std::vector<uint8_t> empty(22, 0);
  put32(empty, 0, 0x06054b50);
  const auto none = ArchiveReader::open(empty);
  ASSERT_TRUE(none.ok()) << none.error().message;
  EXPECT_EQ(none->size(), 0u);
  EXPECT_FALSE(none->find("index.html").has_value());

  // A comment that itself looks like the start of an end record must not be taken for one.
  std::vector<uint8_t> bytes = fixture("site.zip");
  const std::string comment = "PK\x05\x06 not the end record";
  put16(bytes, end_record(bytes) + 20, static_cast<uint16_t>(comment.size()));
  bytes.insert(bytes.end(), comment.begin(), comment.end());
  const auto reader = ArchiveReader::open(bytes);
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  EXPECT_EQ(text(*reader->open_entry("index.html")->read()), index_html());
}

TEST(ArchiveReader, RefusesBytesThatAreNotAReadableArchive) {
  const std::vector<uint8_t> site = fixture("site.zip");
  const size_t end = end_record(site);
  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    ErrorKind kind;
  } cases[] = {
      {"empty", [](auto& b) { b.clear(); }, ErrorKind::Malformed},
      {"plain text", [](auto& b) { b.assign(100, 'x'); }, ErrorKind::Malformed},
      {"cut short", [](auto& b) { b.pop_back(); }, ErrorKind::Malformed},
      {"directory past the end", [&](auto& b) { put32(b, end + 16, end); }, ErrorKind::Malformed},
      {"more entries than records",
       [&](auto& b) {
         put16(b, end + 8, 4);
         put16(b, end + 10, 4);
       },
       ErrorKind::Malformed},
      {"record name past the directory", [&](auto& b) { put16(b, central_record(b, 2) + 28, 200); },
       ErrorKind::Malformed},
      {"ZIP64 entry count",
       [&](auto& b) {
         put16(b, end + 8, 0xffff);
         put16(b, end + 10, 0xffff);
       },
       ErrorKind::Unsupported},
      {"ZIP64 entry size", [&](auto& b) { put32(b, central_record(b, 0) + 24, 0xffffffff); },
       ErrorKind::Unsupported},
      {"second disk", [&](auto& b) { put16(b, end + 4, 1); }, ErrorKind::Unsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = site;
    c.damage(bytes);
    const auto reader = ArchiveReader::open(bytes);
    ASSERT_FALSE(reader.ok());
    EXPECT_EQ(reader.error().kind, c.kind);
    EXPECT_FALSE(reader.error().message.empty());
  }
}

// Each case damages one entry of an archive that still opens; the entry is refused either
// when opened or when read, never served.
TEST(ArchiveReader, ADamagedEntryIsRefusedNotServed) {
  const std::vector<uint8_t> site = fixture("site.zip");
  const auto original = ArchiveReader::open(site);
  ASSERT_TRUE(original.ok());
  const EntryInfo html = original->entries()[0];
  const EntryInfo logo = original->entries()[2];
  const auto data_of = [&](const EntryInfo& info) {
    const size_t at = info.local_header_offset;
    return at + 30 + get(site, at + 26, 2) + get(site, at + 28, 2);
  };
  const size_t html_data = data_of(html);
  const size_t logo_data = data_of(logo);
  enum class When { Open, Read };
  const struct {
    const char* name;
    std::string_view entry;
    std::function<void(std::vector<uint8_t>&)> damage;
    When when;
    ErrorKind kind;
  } cases[] = {
      {"stored byte flipped", "assets/logo.bin", [&](auto& b) { b[logo_data + 7] ^= 0x01; },
       When::Read, ErrorKind::Corrupt},
      {"deflated byte flipped", "index.html", [&](auto& b) { b[html_data + 20] ^= 0x10; },
       When::Read, ErrorKind::Corrupt},
      {"recorded CRC-32 wrong", "index.html",
       [&](auto& b) { put32(b, central_record(b, 0) + 16, html.crc32 ^ 1); }, When::Read,
       ErrorKind::Corrupt},
      {"recorded size one more", "index.html",
       [&](auto& b) { put32(b, central_record(b, 0) + 24, html.uncompressed_size + 1); },
       When::Read, ErrorKind::Corrupt},
      {"recorded size one less", "index.html",
       [&](auto& b) { put32(b, central_record(b, 0) + 24, html.uncompressed_size - 1); },
       When::Read, ErrorKind::Corrupt},
      {"absurd recorded size", "index.html",
       [&](auto& b) { put32(b, central_record(b, 0) + 24, 0xfffffff0); }, When::Open,
       ErrorKind::TooLarge},
      {"stored sizes differ", "assets/logo.bin",
       [&](auto& b) { put32(b, central_record(b, 2) + 24, 255); }, When::Open,
       ErrorKind::Malformed},
      {"data past the directory", "assets/logo.bin",
       [&](auto& b) {
         put32(b, central_record(b, 2) + 20, 100000);
         put32(b, central_record(b, 2) + 24, 100000);
       },
       When::Open, ErrorKind::Malformed},
      {"local header missing", "index.html",
       [&](auto& b) { put32(b, central_record(b, 0) + 42, 5); }, When::Open, ErrorKind::Malformed},
      {"unknown method", "index.html", [&](auto& b) { put16(b, central_record(b, 0) + 10, 12); },
       When::Open, ErrorKind::Unsupported},
      {"encrypted", "index.html", [&](auto& b) { put16(b, central_record(b, 0) + 8, 1); },
       When::Open, ErrorKind::Unsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = site;
    c.damage(bytes);
    const auto reader = ArchiveReader::open(bytes);
    ASSERT_TRUE(reader.ok()) << reader.error().message;
    const auto entry = reader->open_entry(c.entry);
    if (c.when == When::Open) {
      ASSERT_FALSE(entry.ok());
      EXPECT_EQ(entry.error().kind, c.kind);
      continue;
    }
    ASSERT_TRUE(entry.ok()) << entry.error().message;
    const auto content = entry->read();
    ASSERT_FALSE(content.ok());
    EXPECT_EQ(content.error().kind, c.kind);
    EXPECT_NE(content.error().message.find(c.entry), std::string::npos) << content.error().message;
  }
}

}  // namespace
}  // namespace zip
