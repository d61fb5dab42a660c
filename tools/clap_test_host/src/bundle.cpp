#include "clap_test_host/bundle.h"

#include <dlfcn.h>
#include <fmt/format.h>

namespace clap_test_host {
namespace {

std::string text_or_empty(const char* text) { return text == nullptr ? std::string() : text; }

}  // namespace

HostRecord::HostRecord(std::string name, clap_version_t version) : name_(std::move(name)) {
  host_.clap_version = version;
  host_.host_data = this;
  host_.name = name_.c_str();
  host_.vendor = "Quorvane";
  host_.url = "";
  host_.version = "0.1.0";
  host_.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
  host_.request_restart = [](const clap_host_t*) {};
  host_.request_process = [](const clap_host_t*) {};
  host_.request_callback = [](const clap_host_t*) {};
}

base::Result<std::unique_ptr<Bundle>, std::string> Bundle::open(const std::string& path,
                                                                Mapping mapping) {
  // Kept mapped after the last close, what a bundle holds for the life of the process stays
  // valid (and reachable for leak checkers).
  const int keep = mapping == Mapping::KeptForProcess ? RTLD_NODELETE : 0;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | keep);
  if (handle == nullptr) {
    const char* error = dlerror();
    return base::err(fmt::format("cannot load {}: {}", path, error ? error : "unknown error"));
  }
  auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
  if (entry == nullptr) {
    dlclose(handle);
    return base::err(fmt::format("{} does not export clap_entry", path));
  }
  if (!clap_version_is_compatible(entry->clap_version)) {
    dlclose(handle);
    return base::err(fmt::format("{} speaks CLAP {}.{}.{}", path, entry->clap_version.major,
                                 entry->clap_version.minor, entry->clap_version.revision));
  }
  return std::unique_ptr<Bundle>(new Bundle(path, handle, entry));
}

Bundle::~Bundle() { dlclose(handle_); }

bool Bundle::init(const char* plugin_path) {
  return entry_->init(plugin_path != nullptr ? plugin_path : path_.c_str());
}

void Bundle::deinit() { entry_->deinit(); }

const void* Bundle::get_factory(const char* factory_id) const {
  return entry_->get_factory(factory_id);
}

const clap_plugin_factory_t* Bundle::plugin_factory() const {
  return static_cast<const clap_plugin_factory_t*>(get_factory(CLAP_PLUGIN_FACTORY_ID));
}

DescriptorInfo read_descriptor(const clap_plugin_descriptor_t& d) {
  DescriptorInfo info;
  info.clap_version = d.clap_version;
  info.id = text_or_empty(d.id);
  info.name = text_or_empty(d.name);
  info.vendor = text_or_empty(d.vendor);
  info.url = text_or_empty(d.url);
  info.manual_url = text_or_empty(d.manual_url);
  info.support_url = text_or_empty(d.support_url);
  info.version = text_or_empty(d.version);
  info.description = text_or_empty(d.description);
  for (const char* const* feature = d.features; feature != nullptr && *feature != nullptr;
       ++feature) {
    info.features.emplace_back(*feature);
  }
  return info;
}

base::Result<std::vector<DescriptorInfo>, std::string> Bundle::descriptors() const {
  const clap_plugin_factory_t* factory = plugin_factory();
  if (factory == nullptr) return base::err(fmt::format("{} has no plug-in factory", path_));
  std::vector<DescriptorInfo> list;
  uint32_t count = factory->get_plugin_count(factory);
  for (uint32_t i = 0; i < count; ++i) {
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, i);
    if (d == nullptr) return base::err(fmt::format("descriptor {} of {} is missing", i, count));
    list.push_back(read_descriptor(*d));
  }
  return list;
}

std::string format_descriptor(const DescriptorInfo& d) {
  std::string features;
  for (const std::string& feature : d.features) {
    if (!features.empty()) features += ' ';
    features += feature;
  }
  return fmt::format(
      "{}\n  name: {}\n  vendor: {}\n  version: {}\n  clap: {}.{}.{}\n  url: {}\n"
      "  manual: {}\n  support: {}\n  description: {}\n  features: {}\n",
      d.id, d.name, d.vendor, d.version, d.clap_version.major, d.clap_version.minor,
      d.clap_version.revision, d.url, d.manual_url, d.support_url, d.description, features);
}

std::unique_ptr<Bundle> open_initialised(const std::string& path, std::ostream& err,
                                         Mapping mapping) {
  auto bundle = Bundle::open(path, mapping);
  if (!bundle) {
    err << bundle.error() << "\n";
    return nullptr;
  }
  if (!(*bundle)->init()) {
    err << "clap_entry.init failed for " << path << "\n";
    return nullptr;
  }
  return std::move(*bundle);
}

int with_plugin(const std::string& path, const std::string& plugin_id, const clap_host_t* host,
                std::ostream& err,
                const std::function<int(const clap_plugin_t*, const std::string&)>& use,
                Mapping mapping) {
  std::unique_ptr<Bundle> bundle = open_initialised(path, err, mapping);
  if (bundle == nullptr) return 1;
  int status = 1;
  auto descriptors = bundle->descriptors();
  if (!descriptors || descriptors->empty()) {
    err << (descriptors ? std::string("no plug-ins listed") : descriptors.error()) << "\n";
  } else {
    const std::string id = plugin_id.empty() ? descriptors->front().id : plugin_id;
    const clap_plugin_factory_t* factory = bundle->plugin_factory();
    const clap_plugin_t* plugin = factory->create_plugin(factory, host, id.c_str());
    if (plugin == nullptr) {
      err << "create_plugin failed for " << id << "\n";
    } else {
      status = use(plugin, id);
    }
  }
  bundle->deinit();
  return status;
}

}  // namespace clap_test_host
