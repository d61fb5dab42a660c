// Files in and out of a real web view: files dragged in from another application reach the
// drop handler as paths on entering and on dropping, and a download from a page link is
// written where the download handler says. Under a virtual X server.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sylk_webkitgtk/webkitgtk_backend.h"
#include "test_page.h"
#include "uri_drag_source.h"

namespace sylk_webkitgtk::testing {
namespace {

namespace fs = std::filesystem;
using Kind = sylk::FileDragEvent::Kind;

// A web server on the loopback interface that answers every request with the same file, as
// a download: the engine's network process fetches a download itself, as it would from the web.
class FileServer {
 public:
  explicit FileServer(std::string body) : body_(std::move(body)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no loopback server");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FileServer() {
    shutdown(listener_, SHUT_RDWR);  // ends the accept under way
    thread_.join();
    close(listener_);
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    for (int client; (client = accept(listener_, nullptr, nullptr)) >= 0; close(client)) {
      std::string request;
      char buffer[1024];
      for (ssize_t n; request.find("\r\n\r\n") == std::string::npos &&
                      (n = read(client, buffer, sizeof buffer)) > 0;) {
        request.append(buffer, static_cast<size_t>(n));
      }
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
          std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
      (void)write(client, answer.data(), answer.size());
    }
  }

  std::string body_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    std::string pattern = (fs::temp_directory_path() / "sylk-files-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    folder = pattern;
  }
  ~FilesTest() override { fs::remove_all(folder); }

  sylk::WebView build(sylk::WebViewBuilder builder) {
    auto view =
        builder.build_in_parent_view(sylk::WindowHandle{sylk::WindowKind::X11, parent.id()});
    if (!view) throw std::runtime_error(view.error().text());
    return std::move(*view);
  }

  fs::path folder;
  ParentWindow parent{400, 300, kParentBlue};
  sylk::WebContext context{make_backend()};
  std::shared_ptr<PageRecord> record = std::make_shared<PageRecord>();
};

TEST_F(FilesTest, DraggedFilesReachTheHostAsPathsAndADropItTakesIsNotTheEnginesToo) {
  const fs::path file = folder / "a song.wav";
  std::ofstream(file) << "RIFF";
  std::vector<sylk::FileDragEvent> seen;
  bool take = true;
  sylk::WebView view =
      build(site_builder(context, record).with_drop_handler([&](const sylk::FileDragEvent& event) {
        seen.push_back(event);
        return take;
      }));
  ASSERT_TRUE(pump_until([&] { return record->finished > 0; }));
  ASSERT_EQ(parent.child_ids().size(), 1u);
  const unsigned long target = parent.child_ids().front();
  // The file's URI escapes the blank; a web address names no file here.
  const std::string uris =
      "file://" + (folder / "a%20song.wav").string() + "\r\nhttps://example.com/x.wav\r\n";
  auto paths_of = [&](Kind kind) {
    for (const auto& event : seen) {
      if (event.kind == kind) return event.paths;
    }
    return std::vector<fs::path>{fs::path("no event")};
  };

  // Taken by the host: its paths on entering and dropping, and the page stays where it is
  // (the engine would open a dropped file).
  {
    UriDragSource source(uris);
    EXPECT_EQ(source.enter(target, 40, 30), true);
    EXPECT_EQ(source.move(60, 50), true);
    EXPECT_EQ(source.drop(), true);
  }
  EXPECT_EQ(paths_of(Kind::Entered), std::vector<fs::path>{file});
  EXPECT_EQ(paths_of(Kind::Dropped), std::vector<fs::path>{file});
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().kind, Kind::Entered);
  EXPECT_EQ(seen.back().kind, Kind::Dropped);
  EXPECT_EQ(seen.back().x, 60);
  EXPECT_EQ(seen.back().y, 50);
  pump_for(std::chrono::milliseconds(300));
  EXPECT_EQ(record->commits.size(), 1u);
  EXPECT_EQ(view.url().value_or(""), kIndexUrl);

  // Left to the engine, a drag that leaves is reported as such.
  seen.clear();
  take = false;
  {
    UriDragSource source(uris);
    (void)source.enter(target, 40, 30);
    source.leave();
    EXPECT_TRUE(pump_until([&] { return !seen.empty() && seen.back().kind == Kind::Left; }));
  }
  EXPECT_EQ(paths_of(Kind::Entered), std::vector<fs::path>{file});
}

TEST_F(FilesTest, ALinkDownloadIsWrittenToTheHandlersFolderAndReportedFinished) {
  FileServer server("RIFF");
  std::vector<std::pair<std::string, bool>> finished;
  sylk::WebView view =
      build(site_builder(context, record)
                .with_allowed_origin(server.origin())
                .with_download_start_handler([&](std::string_view, fs::path& destination) {
                  destination = folder / destination.filename();
                  return true;
                })
                .with_download_finish_handler(
                    [&](std::string_view url, const std::optional<fs::path>&, bool success) {
                      finished.emplace_back(url, success);
                    }));
  ASSERT_TRUE(pump_until([&] { return record->finished > 0; }));
  ASSERT_TRUE(view.evaluate_script("const a = document.createElement('a'); a.href = '" +
                                   server.origin() +
                                   "/song.wav';"
                                   "document.body.appendChild(a); a.click();"));
  ASSERT_TRUE(pump_until([&] { return !finished.empty(); }));
  EXPECT_EQ(finished,
            (std::vector<std::pair<std::string, bool>>{{server.origin() + "/song.wav", true}}));
  std::ifstream written(folder / "song.wav");
  std::string content;
  std::getline(written, content);
  EXPECT_EQ(content, "RIFF");
}

}  // namespace
}  // namespace sylk_webkitgtk::testing
