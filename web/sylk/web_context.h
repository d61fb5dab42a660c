// The data context web views are built in: the platform backend that makes them and the
// optional folder that keeps their website data. It must outlive the building of every web
// view made from it. Main thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace sylk {

class Backend;

class WebContext {
 public:
  explicit WebContext(std::shared_ptr<Backend> backend,
                      std::optional<std::filesystem::path> data_directory = std::nullopt)
      : backend_(std::move(backend)), data_directory_(std::move(data_directory)) {}

  const std::shared_ptr<Backend>& backend() const { return backend_; }
  const std::optional<std::filesystem::path>& data_directory() const { return data_directory_; }

 private:
  std::shared_ptr<Backend> backend_;
  std::optional<std::filesystem::path> data_directory_;
};

}  // namespace sylk
