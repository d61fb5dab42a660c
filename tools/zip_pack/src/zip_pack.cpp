// zip-pack OUTPUT LIST: writes the files named in LIST into the ZIP archive OUTPUT. Each line
// of LIST is "<name in the archive>\t<file>"; entries keep the list's order. The archive is
// written beside OUTPUT and renamed over it only when complete and different, so an
// interrupted build never leaves a half archive that a later build would take for finished,
// and an unchanged archive keeps its time stamp.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "zip/archive_writer.h"

namespace {

namespace fs = std::filesystem;

int fail(std::string_view text) {
  fmt::print(stderr, "zip-pack: {}\n", text);
  return 1;
}

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int pack(const fs::path& output, const fs::path& list) {
  std::ifstream lines(list);
  if (!lines) return fail(fmt::format("cannot read {}: {}", list.string(), std::strerror(errno)));
  const fs::path partial = output.string() + ".partial";
  auto writer = zip::ArchiveWriter::create(partial);
  if (!writer.ok()) return fail(writer.error().message);
  std::string line;
  std::string content;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) {
      return fail(fmt::format("{}:{}: expected \"<name>\\t<file>\"", list.string(), number));
    }
    const std::string_view name = std::string_view(line).substr(0, tab);
    const fs::path source = line.substr(tab + 1);
    if (!read_file(source, content)) {
      return fail(fmt::format("cannot read {}: {}", source.string(), std::strerror(errno)));
    }
    if (auto started = writer.value().start_entry(name); !started.ok()) {
      return fail(fmt::format("{}: {}", name, started.error().message));
    }
    if (auto written = writer.value().write(content); !written.ok()) {
      return fail(fmt::format("{}: {}", name, written.error().message));
    }
  }
  if (auto finished = writer.value().finish(); !finished.ok()) {
    return fail(finished.error().message);
  }
  std::error_code error;
  // An archive with the same bytes stays as it is, so that what is built from it is not
  // rebuilt: the inputs may have been rewritten unchanged (npm ci rewrites every package file).
  std::string written;
  std::string existing;
  if (read_file(partial, written) && read_file(output, existing) && written == existing) {
    fs::remove(partial, error);
    return 0;
  }
  fs::rename(partial, output, error);
  if (error) return fail(fmt::format("cannot write {}: {}", output.string(), error.message()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: zip-pack OUTPUT LIST");
  return pack(argv[1], argv[2]);
}
