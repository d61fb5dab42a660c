// How a web view serves its custom schemes: a started request goes to its scheme's handler
// with a one-shot responder, whose answer reaches the page only while the web view exists and
// the request is still the one the responder was made for.
#include "sylk/src/ascii.h"
#include "sylk/src/custom_protocol_registry.h"
#include "sylk/src/webview_state.h"

namespace sylk {

bool WebView::State::scheme_task_live(SchemeTaskId task, TaskTokens::Token token) const {
  return CustomProtocolRegistry::global().contains(id_text) && scheme_tasks.get(task) == token;
}

void WebView::State::scheme_task_started(SchemeTaskId task, std::string_view scheme,
                                         SchemeRequest request) {
  auto self = shared_from_this();  // the handler may drop the web view
  const TaskTokens::Token token = scheme_tasks.add(task);
  size_t index = 0;
  while (index < scheme_names.size() && !ascii::equals_ignoring_case(scheme_names[index], scheme)) {
    ++index;
  }
  // No handler: the request stays unanswered.
  std::shared_ptr<const CustomProtocolHandler> handler =
      CustomProtocolRegistry::global().handler(id_text, index);
  if (!handler) return;

  std::optional<HttpRequest> http_request = http_request_from(request);
  if (!http_request) {
    backend->finish_scheme_task(id, task, not_found_response());
    // No engine of ours reports the end of a request it was answered for.
    scheme_tasks.remove(task);
    return;
  }

  CustomProtocolResponder responder([weak = weak_from_this(), task, token](HttpResponse response) {
    std::shared_ptr<State> self = weak.lock();
    if (!self || !self->scheme_task_live(task, token)) return;
    self->backend->finish_scheme_task(self->id, task, scheme_response_from(std::move(response)));
    self->scheme_tasks.remove(task);
  });
  (*handler)(id_text, std::move(*http_request), std::move(responder));
}

void WebView::State::scheme_task_stopped(SchemeTaskId task) { scheme_tasks.remove(task); }

}  // namespace sylk
