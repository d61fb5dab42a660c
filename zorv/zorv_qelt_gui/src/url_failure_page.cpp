#include "zorv_qelt_gui/url_failure_page.h"

#include <fmt/format.h>

#include "zorv_qelt_gui/escape.h"

namespace zorv_qelt_gui {

namespace {

constexpr std::string_view kPage = R"PAGE(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Failed to load URL</title>
<style>
:root {{ color-scheme: dark; }}
body {{ margin: 0; min-height: 100vh; display: grid; place-items: center; background: #111; color: #eee; font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif; }}
main {{ width: min(680px, 100vw); padding: 24px; box-sizing: border-box; }}
h1 {{ font-size: 20px; font-weight: 650; margin: 0 0 18px; }}
dl {{ display: grid; gap: 14px; margin: 0; }}
dt {{ font-size: 12px; font-weight: bold; text-transform: uppercase; color: #aaa; margin-bottom: 5px; }}
dd {{ margin: 0; }}
code, pre {{ font: 12px ui-monospace, SFMono-Regular, Menlo, Consolas, monospace; }}
pre {{ margin: 0; white-space: pre-wrap; overflow-wrap: anywhere; padding: 10px; border: 1px solid #3a3a3a; background: #181818; }}
button {{ margin-top: 20px; height: 32px; padding: 0 14px; border: 1px solid #666; border-radius: 4px; background: #2b2b2b; color: #fff; font: inherit; cursor: pointer; }}
button:hover {{ background: #383838; }}
button:disabled {{ cursor: default; opacity: 0.65; }}
</style>
</head>
<body>
<main>
<h1>Failed to load URL</h1>
<dl>
<div><dt>URL</dt><dd><code>{url}</code></dd></div>
<div><dt>Probe target</dt><dd><code>{target}</code></dd></div>
<div><dt>Timeout</dt><dd>{timeout} ms</dd></div>
<div><dt>Error</dt><dd><pre id="error">{error}</pre></dd></div>
</dl>
<button id="retry" type="button">Retry</button>
</main>
<script>
const URL_TO_LOAD = "{js_url}";
const TIMEOUT_MS = {timeout};
const retry = document.getElementById("retry");
const errorBlock = document.getElementById("error");
retry.addEventListener("click", async () => {{
  retry.disabled = true;
  retry.textContent = "Retrying...";
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), TIMEOUT_MS);
  try {{
    await fetch(URL_TO_LOAD, {{ method: "GET", mode: "no-cors", cache: "no-store", signal: controller.signal }});
    clearTimeout(timer);
    window.location.replace(URL_TO_LOAD);
  }} catch (error) {{
    clearTimeout(timer);
    errorBlock.textContent = "Retry failed: " + (error && error.message ? error.message : String(error));
    retry.disabled = false;
    retry.textContent = "Retry";
  }}
}});
</script>
</body>
</html>
)PAGE";

}  // namespace

std::string url_failure_page(std::string_view url, std::string_view target,
                             std::string_view error) {
  return fmt::format(fmt::runtime(kPage), fmt::arg("url", escape_html(url)),
                     fmt::arg("target", escape_html(target)),
                     fmt::arg("error", escape_html(error)),
                     fmt::arg("js_url", escape_js_string(url)),
                     fmt::arg("timeout", kUrlProbeTimeoutMs));
}

}  // namespace zorv_qelt_gui
