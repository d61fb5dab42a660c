#include "quorvane_plugin_diagnostics/scrub.h"

#include <algorithm>
#include <array>

namespace quorvane_plugin_diagnostics {

namespace {

// Image kinds whose payload carries a code file and a debug file path.
constexpr std::array<std::string_view, 6> kFilePathImageKinds = {"elf",       "macho",    "pe",
                                                                 "pe_dotnet", "symbolic", "wasm"};

json::Object* object_at(json::Object& parent, std::string_view key) {
  json::Value* value = parent.find(key);
  return value != nullptr ? value->as_object() : nullptr;
}

json::Array* values_of(json::Object& parent, std::string_view key) {
  json::Object* interface = object_at(parent, key);
  if (interface == nullptr) return nullptr;
  json::Value* values = interface->find("values");
  return values != nullptr ? values->as_array() : nullptr;
}

void cut_to_file_name(json::Object& object, std::string_view key) {
  json::Value* value = object.find(key);
  if (value == nullptr) return;
  if (const std::string* path = value->as_string()) {
    *value = json::Value(std::string(path_file_name(*path)));
  }
}

void scrub_frames(json::Object& holder) {
  json::Object* stacktrace = object_at(holder, "stacktrace");
  if (stacktrace == nullptr) return;
  json::Value* frames = stacktrace->find("frames");
  if (frames == nullptr || frames->as_array() == nullptr) return;
  for (json::Value& frame_value : *frames->as_array()) {
    json::Object* frame = frame_value.as_object();
    if (frame == nullptr) continue;
    const json::Value* abs_path = frame->find("abs_path");
    const json::Value* filename = frame->find("filename");
    if ((filename == nullptr || filename->is_null()) && abs_path != nullptr) {
      if (const std::string* path = abs_path->as_string())
        frame->set("filename", std::string(path_file_name(*path)));
    }
    frame->erase("abs_path");
    cut_to_file_name(*frame, "package");
  }
}

void scrub_debug_images(json::Object& event) {
  json::Object* debug_meta = object_at(event, "debug_meta");
  if (debug_meta == nullptr) return;
  json::Value* images = debug_meta->find("images");
  if (images == nullptr || images->as_array() == nullptr) return;
  for (json::Value& image_value : *images->as_array()) {
    json::Object* image = image_value.as_object();
    if (image == nullptr) continue;
    const json::Value* type = image->find("type");
    const std::string* kind = type != nullptr ? type->as_string() : nullptr;
    if (kind == nullptr) continue;
    if (*kind == "apple") {
      cut_to_file_name(*image, "name");
    } else if (std::find(kFilePathImageKinds.begin(), kFilePathImageKinds.end(), *kind) !=
               kFilePathImageKinds.end()) {
      cut_to_file_name(*image, "code_file");
      cut_to_file_name(*image, "debug_file");
    }
  }
}

bool is_gui_report(const json::Object& event) {
  const json::Value* tags = event.find("tags");
  const json::Value* code = tags != nullptr ? tags->find("code") : nullptr;
  const std::string* text = code != nullptr ? code->as_string() : nullptr;
  return text != nullptr && text->starts_with("gui.");
}

}  // namespace

std::string_view path_file_name(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

json::Value scrub_report_event(json::Value event) {
  json::Object* object = event.as_object();
  if (object == nullptr) return event;

  // GUI failures and page issues are about the editor, not about where the code was: their
  // stacks and images would only tell the reporting machinery's own path.
  if (is_gui_report(*object)) {
    object->erase("stacktrace");
    if (json::Array* values = values_of(*object, "exception")) values->clear();
    if (json::Array* values = values_of(*object, "threads")) values->clear();
    if (json::Object* debug_meta = object_at(*object, "debug_meta")) {
      if (json::Value* images = debug_meta->find("images"); images && images->as_array())
        images->as_array()->clear();
    }
  }

  object->erase("server_name");

  if (json::Object* contexts = object_at(*object, "contexts")) {
    if (json::Object* device = object_at(*contexts, "device")) {
      const json::Value* type = device->find("type");
      const std::string* kind = type != nullptr ? type->as_string() : nullptr;
      if (type == nullptr || (kind != nullptr && *kind == "device")) device->erase("name");
    }
  }

  scrub_debug_images(*object);

  scrub_frames(*object);
  for (std::string_view key : {"exception", "threads"}) {
    if (json::Array* values = values_of(*object, key)) {
      for (json::Value& value : *values) {
        if (json::Object* holder = value.as_object()) scrub_frames(*holder);
      }
    }
  }
  return event;
}

}  // namespace quorvane_plugin_diagnostics
