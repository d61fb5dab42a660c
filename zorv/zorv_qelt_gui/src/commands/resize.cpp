#include "zorv_qelt_gui/commands/resize.h"

#include <fmt/format.h>

#include <optional>

#include "json/read.h"
#include "json/write.h"

namespace zorv_qelt_gui::commands {

namespace {

struct RequestGuiResizeRequest {
  double width = 0;
  double height = 0;
  std::optional<uint64_t> drag_id;
};

struct BeginGuiResizeDragRequest {
  uint64_t drag_id = 0;
  double width = 0;
  double height = 0;
};

struct EndGuiResizeDragRequest {
  uint64_t drag_id = 0;
};

// The argument reader's texts reach the page as the compact JSON form of the JSON string it
// reports, quotes included.
json::Value argument_error(const json::Value& reader_error) {
  return json::Value(json::write(reader_error));
}

// Reads "request" with `read_fields(value, record)`; errors as the argument reader words them.
template <class Record, class ReadFields>
base::Result<Record, json::Value> read_request(const qelt::CommandContext& context,
                                               ReadFields read_fields) {
  auto request = context.arg<json::Value>("request");
  if (!request.ok()) return base::err(argument_error(request.error()));
  Record record{};
  auto read = read_fields(*request, record);
  if (!read.ok()) {
    // The reason alone: where in the page's message the value sat is no part of the text.
    return base::err(argument_error(
        json::Value(fmt::format("Failed to deserialize request: {}", read.error().reason()))));
  }
  return record;
}

base::Status<json::Error> read_resize(const json::Value& v, RequestGuiResizeRequest& r) {
  return json::read_record(v, "RequestGuiResizeRequest",
                           {json::field("width", r.width), json::field("height", r.height),
                            json::field("dragId", r.drag_id)});
}

base::Status<json::Error> read_begin(const json::Value& v, BeginGuiResizeDragRequest& r) {
  return json::read_record(v, "BeginGuiResizeDragRequest",
                           {json::field("dragId", r.drag_id), json::field("width", r.width),
                            json::field("height", r.height)});
}

base::Status<json::Error> read_end(const json::Value& v, EndGuiResizeDragRequest& r) {
  return json::read_record(v, "EndGuiResizeDragRequest", {json::field("dragId", r.drag_id)});
}

json::Value ok_answer(bool ok) { return json::Value(json::Object{{"ok", ok}}); }

}  // namespace

void register_resize_commands(qelt::QeltCommandHandler& handler, GuiResizeRequester resize,
                              MousePositionSource mouse) {
  auto drag = std::make_shared<QeltNativeResizeDrag>(std::move(mouse));
  handler.register_command(
      "begin_gui_resize_drag",
      [drag](qelt::CommandContext context) -> base::Result<json::Value, json::Value> {
        auto request = read_request<BeginGuiResizeDragRequest>(context, read_begin);
        if (!request.ok()) return base::err(std::move(request).error());
        return ok_answer(drag->begin(request->drag_id, request->width, request->height));
      });
  handler.register_command(
      "end_gui_resize_drag",
      [drag](qelt::CommandContext context) -> base::Result<json::Value, json::Value> {
        auto request = read_request<EndGuiResizeDragRequest>(context, read_end);
        if (!request.ok()) return base::err(std::move(request).error());
        drag->end(request->drag_id);
        return ok_answer(true);
      });
  handler.register_command(
      "request_gui_resize",
      [drag, resize = std::move(resize)](
          qelt::CommandContext context) -> base::Result<json::Value, json::Value> {
        auto request = read_request<RequestGuiResizeRequest>(context, read_resize);
        if (!request.ok()) return base::err(std::move(request).error());
        const GuiSize wanted = drag->resolve_size(request->drag_id, request->width,
                                                  request->height);
        auto applied = resize(context.webview(), wanted);
        if (!applied.ok()) return base::err(json::Value(std::move(applied).error()));
        return json::Value(json::Object{
            {"height", applied->height}, {"ok", true}, {"width", applied->width}});
      });
}

}  // namespace zorv_qelt_gui::commands
