// The data context web views are built in: the platform backend that makes them, the optional
// folder that keeps their website data, and the custom schemes its web views serve. It must
// outlive the building of every web view made from it. Main thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace sylk {

class Backend;

class WebContext {
 public:
  explicit WebContext(std::shared_ptr<Backend> backend,
                      std::optional<std::filesystem::path> data_directory = std::nullopt)
      : backend_(std::move(backend)), data_directory_(std::move(data_directory)) {}

  const std::shared_ptr<Backend>& backend() const { return backend_; }
  const std::optional<std::filesystem::path>& data_directory() const { return data_directory_; }

  // Whether a web view built in this context serves the scheme `name` (compared exactly).
  // Every web view has a platform context of its own, so a scheme may serve several of them.
  bool is_custom_protocol_registered(std::string_view name) const {
    return registered_protocols_.contains(name);
  }
  void add_registered_protocol(std::string name) { registered_protocols_.insert(std::move(name)); }

 private:
  std::shared_ptr<Backend> backend_;
  std::optional<std::filesystem::path> data_directory_;
  std::set<std::string, std::less<>> registered_protocols_;
};

}  // namespace sylk
