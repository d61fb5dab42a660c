// A loopback HTTPS server for the report tests: it makes its own CA and a certificate for
// 127.0.0.1 signed by it, writes the CA to a file the client can be told to trust, and
// records every HTTP request it receives (one per connection, answered 200).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvane_plugin_diagnostics::testing {

struct ReceivedRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class TestHttpsServer {
 public:
  TestHttpsServer();
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  // "https://public@127.0.0.1:{port}/42"
  std::string dsn() const;
  const std::string& ca_file() const { return ca_file_; }

  // Waits (at most 30 s) until `count` requests have arrived.
  bool wait_for_requests(size_t count);
  // Waits (at most 30 s) until `count` TLS handshakes have failed.
  bool wait_for_failed_handshakes(size_t count);
  std::vector<ReceivedRequest> requests();

  // While holding, a request is recorded but not answered until release().
  void hold_responses();
  void release();

 private:
  void serve();
  void handle(int fd);

  std::string dir_;
  std::string ca_file_;
  void* context_ = nullptr;  // SSL_CTX
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReceivedRequest> requests_;
  size_t failed_handshakes_ = 0;
  bool holding_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quorvane_plugin_diagnostics::testing
