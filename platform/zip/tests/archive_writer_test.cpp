#include "zip/archive_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zip/archive_reader.h"

namespace zip {
namespace {
namespace fs = std::filesystem;

class ArchiveWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zip_writer_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<uint8_t> read_archive() const {
    std::ifstream in(archive(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path archive() const { return dir_ / "Brimlet Pro Support.zip"; }
  fs::path dir_;
};

// Larger than the writer's buffer, and incompressible, so that deflate's output outgrows it.
std::string noise(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

struct Sample {
  std::string name;
  std::string content;
};

std::vector<Sample> samples() {
  std::string manifest;
  for (int i = 0; i < 1000; ++i) manifest += "log_file=logs/x.log size=5242880\n";
  return {{"manifest.txt", manifest},
          {"logs/Brimlet Pro Latest.log", noise(3 * 1024 * 1024 + 7)},
          {"logs/archived/empty.log", ""},
          {"host-diagnostic-reports/Überhost.crash", "crash\n"}};
}

// Writes the samples in pieces of an odd size, so that no piece lines up with a buffer.
base::Status<Error> write_samples(ArchiveWriter& writer) {
  for (const Sample& s : samples()) {
    BASE_TRY(writer.start_entry(s.name));
    for (size_t at = 0; at < s.content.size(); at += 65537) {
      BASE_TRY(writer.write(std::string_view(s.content).substr(at, 65537)));
    }
  }
  return writer.finish();
}

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  const int status = ::pclose(pipe);
  return status == 0 ? out : "exit status " + std::to_string(status) + ": " + out;
}

TEST_F(ArchiveWriterTest, EntriesAreDeflatedAndDatedAtTheEarliestZipTime) {
  auto writer = ArchiveWriter::create(archive());
  ASSERT_TRUE(writer.ok()) << writer.error().message;
  const auto written = write_samples(*writer);
  ASSERT_TRUE(written.ok()) << written.error().message;

  const std::vector<uint8_t> bytes = read_archive();
  const auto reader = ArchiveReader::open(bytes);
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  const std::vector<Sample> expected = samples();
  ASSERT_EQ(reader->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    const EntryInfo& info = reader->entries()[i];
    EXPECT_EQ(info.name, expected[i].name);
    EXPECT_EQ(info.method, static_cast<uint16_t>(Method::Deflated));
    EXPECT_EQ(info.dos_date, 0x0021);  // 1980-01-01
    EXPECT_EQ(info.dos_time, 0);
    // Only a name beyond ASCII is marked as UTF-8.
    EXPECT_EQ((info.flags & (1u << 11)) != 0, i == 3);
    const auto content = reader->open_entry(i)->read();
    ASSERT_TRUE(content.ok()) << content.error().message;
    EXPECT_TRUE(std::string(content->begin(), content->end()) == expected[i].content);
  }
  EXPECT_LT(reader->entries()[0].compressed_size, expected[0].content.size() / 10);
}

TEST_F(ArchiveWriterTest, InfoZipReadsTheArchive) {
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
  auto writer = ArchiveWriter::create(archive());
  ASSERT_TRUE(writer.ok() && write_samples(*writer).ok());
  const std::string path = "'" + archive().string() + "'";

  EXPECT_EQ(run("unzip -tq " + path), "No errors detected in compressed data of " +
                                          archive().string() + ".\n");
  // zipinfo: names in writing order (UTF-8 kept), plain 0644 files, deflated, 1980-01-01 00:00.
  const std::string listing = run("unzip -Z -1 " + path);
  EXPECT_EQ(listing,
            "manifest.txt\nlogs/Brimlet Pro Latest.log\nlogs/archived/empty.log\n"
            "host-diagnostic-reports/Überhost.crash\n");
  const std::string details = run("unzip -Z -s " + path);
  for (const Sample& s : samples()) {
    const std::string size = std::to_string(s.content.size());
    EXPECT_NE(details.find("-rw-r--r--  2.0 unx " + std::string(8 - size.size(), ' ') + size +
                           " b- defN 80-Jan-01 00:00 " + s.name + "\n"),
              std::string::npos)
        << details;
  }
  EXPECT_EQ(run("unzip -p " + path + " 'logs/Brimlet Pro Latest.log'"), samples()[1].content);
}

TEST_F(ArchiveWriterTest, ARepeatedNameOrACallOutOfOrderIsRefused) {
  auto writer = ArchiveWriter::create(archive());
  ASSERT_TRUE(writer.ok());
  EXPECT_EQ(writer->write("before any entry").error().kind, ErrorKind::InvalidState);
  ASSERT_TRUE(writer->start_entry("host-diagnostic-reports/a.crash").ok());
  ASSERT_TRUE(writer->write("one").ok());
  const auto repeated = writer->start_entry("host-diagnostic-reports/a.crash");
  ASSERT_FALSE(repeated.ok());
  EXPECT_EQ(repeated.error().kind, ErrorKind::DuplicateName);
  EXPECT_EQ(repeated.error().message,
            "the archive already holds an entry named 'host-diagnostic-reports/a.crash'");
  // A failed writer stays failed: the archive is left as far as it was written.
  EXPECT_EQ(writer->write("two").error().kind, ErrorKind::InvalidState);
  EXPECT_EQ(writer->finish().error().kind, ErrorKind::InvalidState);
}

TEST_F(ArchiveWriterTest, AnArchiveWithoutEntriesIsJustItsEndRecord) {
  auto writer = ArchiveWriter::create(archive());
  ASSERT_TRUE(writer.ok() && writer->finish().ok());
  EXPECT_EQ(writer->start_entry("late").error().kind, ErrorKind::InvalidState);
  const std::vector<uint8_t> bytes = read_archive();
  EXPECT_EQ(bytes.size(), 22u);
  const auto reader = ArchiveReader::open(bytes);
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(reader->size(), 0u);
}

TEST_F(ArchiveWriterTest, AFileThatCannotBeCreatedIsAnIoError) {
  const auto writer = ArchiveWriter::create(dir_ / "missing" / "a.zip");
  ASSERT_FALSE(writer.ok());
  EXPECT_EQ(writer.error().kind, ErrorKind::Io);
  EXPECT_EQ(writer.error().message, "creating the archive: No such file or directory");
}

}  // namespace
}  // namespace zip
