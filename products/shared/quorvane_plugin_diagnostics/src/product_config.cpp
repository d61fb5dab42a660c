#include "quorvane_plugin_diagnostics/product_config.h"

#include "quorvane_plugin_diagnostics/known_script_assets.h"

// The build setting BRIMLET_SENTRY_DSN; empty when reporting is not configured.
#ifndef BRIMLET_SENTRY_DSN_DEFAULT
#define BRIMLET_SENTRY_DSN_DEFAULT ""
#endif

namespace quorvane_plugin_diagnostics {

namespace {

constexpr DiagnosticsProductConfig kBrimletConfig{
    .product_name = "Brimlet",
    .product_id = "brimlet_pro",
    .release_slug = "brimlet-pro",
    .version = "1.0.2",
    .endpoint = BRIMLET_SENTRY_DSN_DEFAULT,
    .endpoint_variable = "BRIMLET_SENTRY_DSN",
    .kill_switch_variable = "BRIMLET_SENTRY",
    .session_prefix = "br",
    .page_command = "brimlet.page_diagnostic",
    .known_script_assets = kKnownScriptAssets,
};

}  // namespace

const DiagnosticsProductConfig& brimlet_diagnostics_config() { return kBrimletConfig; }

}  // namespace quorvane_plugin_diagnostics
