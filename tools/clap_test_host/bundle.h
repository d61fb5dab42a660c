// The project's CLAP test host: loads a .clap file, goes through its exported `clap_entry`
// (init with the bundle path, factories, descriptors, plug-in creation with a host record
// of its own) and drives the plug-in as a host would. One thread at a time per object.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "clap_abi/entry.h"
#include "clap_abi/host.h"
#include "clap_abi/plugin.h"
#include "clap_abi/plugin_factory.h"

namespace clap_test_host {

// The descriptor as the host read it, copied out of the bundle.
struct DescriptorInfo {
  clap_version_t clap_version{};
  std::string id;
  std::string name;
  std::string vendor;
  std::string url;
  std::string manual_url;
  std::string support_url;
  std::string version;
  std::string description;
  std::vector<std::string> features;
};

// The host record handed to create_plugin. Lives at a fixed address while plug-ins use it.
class HostRecord {
 public:
  explicit HostRecord(std::string name = "clap-test-host",
                      clap_version_t version = CLAP_VERSION_INIT);
  HostRecord(const HostRecord&) = delete;
  HostRecord& operator=(const HostRecord&) = delete;

  const clap_host_t* get() const { return &host_; }

 private:
  std::string name_;
  clap_host_t host_{};
};

// Whether the file leaves the process when its Bundle goes.
enum class Mapping {
  // Stays mapped for the rest of the process, as most hosts keep plug-in bundles.
  KeptForProcess,
  // Unmapped by the last close, as hosts that scan bundles in their own process do.
  UnmappedOnClose,
};

// A loaded .clap file; entry init and deinit are the caller's.
class Bundle {
 public:
  static base::Result<std::unique_ptr<Bundle>, std::string> open(
      const std::string& path, Mapping mapping = Mapping::KeptForProcess);
  ~Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  const std::string& path() const { return path_; }
  const clap_plugin_entry_t& entry() const { return *entry_; }
  // The entry's init with the bundle path (or with `plugin_path` when given).
  bool init(const char* plugin_path = nullptr);
  void deinit();
  const void* get_factory(const char* factory_id) const;
  const clap_plugin_factory_t* plugin_factory() const;
  // Every descriptor the plug-in factory lists; an error when the factory is missing.
  base::Result<std::vector<DescriptorInfo>, std::string> descriptors() const;

 private:
  Bundle(std::string path, void* handle, const clap_plugin_entry_t* entry)
      : path_(std::move(path)), handle_(handle), entry_(entry) {}
  std::string path_;
  void* handle_;
  const clap_plugin_entry_t* entry_;
};

DescriptorInfo read_descriptor(const clap_plugin_descriptor_t& descriptor);

// The bundle at `path`, opened and with its entry's init done; none when either fails (the
// reason on `err`).
std::unique_ptr<Bundle> open_initialised(const std::string& path, std::ostream& err,
                                         Mapping mapping = Mapping::KeptForProcess);

// Opens and inits the bundle at `path`, creates the plug-in `plugin_id` (the first listed when
// empty) for `host`, hands it and its id to `use`, and deinits the bundle. 1 when the bundle,
// its listing or the creation fails (the reason on `err`), else what `use` answers.
int with_plugin(const std::string& path, const std::string& plugin_id, const clap_host_t* host,
                std::ostream& err,
                const std::function<int(const clap_plugin_t*, const std::string&)>& use,
                Mapping mapping = Mapping::KeptForProcess);

// The lines "list" prints for one descriptor.
std::string format_descriptor(const DescriptorInfo& descriptor);

}  // namespace clap_test_host
