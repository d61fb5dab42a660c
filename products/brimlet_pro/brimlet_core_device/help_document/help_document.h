// Brimlet Pro's user guide as the plug-in carries it: the pages, style sheet, script, picture
// and fonts of resources/help and the font packages, embedded at build time. Immutable; any
// thread.
#pragma once

#include "quorvane_help_document/help_document.h"

namespace brimlet_core_device::help_document {

// 16 files: assets/help.css, assets/help.js, the pages de, en, es, fr, ja and zh-Hans,
// assets/brimlet_pro_controls.svg, then the Inter and Noto Sans JP fonts under assets/fonts/.
extern const quorvane_help_document::EmbeddedHelpDocument HELP_DOCUMENT;

}  // namespace brimlet_core_device::help_document
