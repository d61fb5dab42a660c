#include "zorv_host_context/context.h"

#include <mutex>

#include "zorv_host_context/src/ascii_fold.h"

namespace zorv_host_context {
namespace {

// Logic and GarageBand names are trusted only as "<product>" or "<product> <digit>...", so
// that another application whose name merely contains the word is not taken for them.
bool names_apple_product(std::string_view name, std::string_view product) {
  if (!starts_with_folded(name, product)) return false;
  std::string_view rest = name.substr(product.size());
  return rest.empty() || (rest.size() >= 2 && rest[0] == ' ' && rest[1] >= '0' && rest[1] <= '9');
}

// A host mapped from another source keeps the executable's identity, and its version only
// when both name the same family.
DetectedHost remapped(const DetectedHost& from, std::string_view name, HostKind kind,
                      std::optional<HostVersion> version) {
  DetectedHost host;
  host.name = std::string(name);
  host.process_name = from.process_name;
  host.executable_path = from.executable_path;
  host.kind = kind;
  host.version = version ? version : (from.kind == kind ? from.version : std::nullopt);
  return host;
}

}  // namespace

void AuHostIdentifierWriter::set(std::optional<std::string> identifier) const {
  std::unique_lock lock(cell_->mutex);
  cell_->identifier = std::move(identifier);
}

HostContext::HostContext(DetectedHost detected, PluginFormat format, SystemContext system)
    : detected_(std::move(detected)),
      system_(std::move(system)),
      format_(format),
      au_(std::make_shared<AuHostIdentifierCell>()) {}

HostContext HostContext::detect_current(std::optional<std::string_view> clap_host_name) {
  PluginFormat format = PluginFormat::detect(clap_host_name);
  DetectedHost host = refine_with_clap_host_name(detect_host(), format, clap_host_name);
  return HostContext(std::move(host), format, SystemContext::detect());
}

DetectedHost HostContext::host() const {
  if (format_ != PluginFormat::Au || detected_.is_validation_or_scan_host()) return detected_;
  std::shared_lock lock(au_->mutex);
  if (!au_->identifier) return detected_;
  const std::string& id = *au_->identifier;
  if (id == "com.apple.logic.pro")
    return remapped(detected_, "Apple Logic", HostKind::AppleLogic, std::nullopt);
  if (id == "com.apple.mainstage")
    return remapped(detected_, "Apple MainStage", HostKind::AppleMainstage, std::nullopt);
  if (id == "com.apple.garageband")
    return remapped(detected_, "Apple GarageBand", HostKind::AppleGarageBand, std::nullopt);
  return detected_;
}

DetectedHost refine_with_clap_host_name(DetectedHost executable_host, PluginFormat format,
                                        std::optional<std::string_view> clap_host_name) {
  if (!clap_host_name || executable_host.is_validation_or_scan_host()) return executable_host;
  std::string_view name = *clap_host_name;
  std::string_view suffix = format.wrapper_suffix();
  if (!name.ends_with(suffix)) return executable_host;
  name.remove_suffix(suffix.size());

  auto match = match_host_name(name, name);
  if (!match) return executable_host;
  if (match->kind == HostKind::AppleLogic && !names_apple_product(name, "Logic Pro"))
    return executable_host;
  if (match->kind == HostKind::AppleGarageBand && !names_apple_product(name, "GarageBand"))
    return executable_host;
  return remapped(executable_host, match->name, match->kind, match->version);
}

}  // namespace zorv_host_context
