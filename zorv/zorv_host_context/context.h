// The per-instance answer to "which host, through which format, on which system", built
// once by the CLAP create callback on the host's main thread and read anywhere afterwards.
// Only the AU host identifier changes later, when the AU wrapper reports it; copies of a
// context share that one cell.
#pragma once

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "zorv_host_context/detected_host.h"
#include "zorv_host_context/plugin_format.h"
#include "zorv_host_context/system_context.h"

namespace zorv_host_context {

struct AuHostIdentifierCell {
  std::shared_mutex mutex;
  std::optional<std::string> identifier;
};

// Replaces the AU host identifier of a context (and of all its copies). Any thread.
class AuHostIdentifierWriter {
 public:
  explicit AuHostIdentifierWriter(std::shared_ptr<AuHostIdentifierCell> cell)
      : cell_(std::move(cell)) {}
  // Absent clears the identifier.
  void set(std::optional<std::string> identifier) const;

 private:
  std::shared_ptr<AuHostIdentifierCell> cell_;
};

class HostContext {
 public:
  // Stores the parts and starts with no AU host identifier.
  HostContext(DetectedHost detected, PluginFormat format, SystemContext system);

  // The whole detection for the running process: format from the CLAP host name, host
  // from the executable, refined by the host name, and the system.
  static HostContext detect_current(std::optional<std::string_view> clap_host_name);

  // The host to report. Under AU, the identifier the wrapper reported can name the Apple
  // host more precisely than the executable did (validators excepted).
  DetectedHost host() const;
  bool is_validation_or_scan_host() const { return detected_.is_validation_or_scan_host(); }

  const DetectedHost& detected() const { return detected_; }
  PluginFormat format() const { return format_; }
  const SystemContext& system() const { return system_; }
  AuHostIdentifierWriter au_host_identifier_writer() const { return AuHostIdentifierWriter(au_); }

 private:
  DetectedHost detected_;
  SystemContext system_;
  PluginFormat format_;
  std::shared_ptr<AuHostIdentifierCell> au_;
};

// Lets the CLAP host name (with the wrapper suffix of `format` cut off) name the host when
// it is more telling than the executable; keeps `executable_host` otherwise.
DetectedHost refine_with_clap_host_name(DetectedHost executable_host, PluginFormat format,
                                        std::optional<std::string_view> clap_host_name);

}  // namespace zorv_host_context
