#include "zorv_core_device/state_envelope.h"

#include <bit>
#include <charconv>
#include <string_view>

#include "json/json.h"

namespace zorv_core_device {
namespace {

using core_device_interface::DevicePersistentState;
using Bytes = std::vector<uint8_t>;
using Properties = std::map<std::string, Bytes>;

void append_decimal(std::string& out, uint64_t value) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// The envelope is read straight from its text, never as a document: a byte string of n bytes
// would otherwise become n JSON values, dozens of times the size of the state.
using json::PullReader;
using Status = base::Status<json::Error>;

// A byte string is a JSON array of numbers 0 to 255.
Status read_bytes(PullReader& r, Bytes& out) {
  if (r.peek() != json::Kind::Array) return base::err(json::invalid_type(r.shallow(), "a sequence"));
  out.clear();
  r.enter_array();
  while (r.next_element()) {
    auto byte = json::read_u8(r.shallow());
    if (!byte.ok()) return base::err(std::move(byte).error());
    out.push_back(*byte);
  }
  return base::ok_status<json::Error>();
}

// Keys are decoded strings; a key given twice keeps its last value.
Status read_properties(PullReader& r, Properties& out) {
  if (r.peek() != json::Kind::Object) return base::err(json::invalid_type(r.shallow(), "a map"));
  out.clear();
  r.enter_object();
  std::string key;
  while (r.next_member(key)) BASE_TRY(read_bytes(r, out[key]));
  return base::ok_status<json::Error>();
}

// Reads a list of records with `read_one` per element.
template <class F>
Status read_list(PullReader& r, F read_one) {
  if (r.peek() != json::Kind::Array) return base::err(json::invalid_type(r.shallow(), "a sequence"));
  r.enter_array();
  while (r.next_element()) BASE_TRY(read_one(r));
  return base::ok_status<json::Error>();
}

struct ParamEntry {
  uint32_t id = 0;
  double value = 0.0;
};

// The current form: exact bit patterns and the device's own state version.
struct CurrentForm {
  uint32_t format_version = 0;
  uint32_t device_state_version = 0;
  std::vector<ParamEntry> params;
  Properties custom_properties;
};

Status read_current(PullReader& root, CurrentForm& out) {
  const auto read_param = [&out](PullReader& r) -> Status {
    uint32_t id = 0;
    uint64_t bits = 0;
    BASE_TRY(json::read_record(r, "EncodedPersistentStateParamValue",
                               {json::pulled_field("param_id", id),
                                json::pulled_field("value_bits", bits)}));
    out.params.push_back({id, std::bit_cast<double>(bits)});
    return base::ok_status<json::Error>();
  };
  return json::read_record(
      root, "EncodedPersistentState",
      {json::pulled_field("format_version", out.format_version),
       json::pulled_field("device_state_version", out.device_state_version),
       {"params", true, [&](PullReader& r) { return read_list(r, read_param); }},
       {"custom_properties", false,
        [&](PullReader& r) { return read_properties(r, out.custom_properties); }}},
      {.min_elements = 3});
}

// The older form: decimal values and no state version of its own.
struct OlderForm {
  uint32_t format_version = 0;
  std::vector<std::pair<uint32_t, json::Value>> params;
  Properties custom_properties;
};

Status read_older(PullReader& root, OlderForm& out) {
  const auto read_param = [&out](PullReader& r) -> Status {
    uint32_t id = 0;
    json::Value raw;
    // Only a number is used: the contents of anything else are left unread.
    BASE_TRY(json::read_record(r, "PreZorvEnvelopeParam",
                               {json::pulled_field("param_id", id), json::pulled_field("value", raw)}));
    out.params.emplace_back(id, std::move(raw));
    return base::ok_status<json::Error>();
  };
  return json::read_record(
      root, "PreZorvEnvelopeState",
      {json::pulled_field("format_version", out.format_version),
       {"params", true, [&](PullReader& r) { return read_list(r, read_param); }},
       {"custom_properties", false,
        [&](PullReader& r) { return read_properties(r, out.custom_properties); }}},
      {.min_elements = 2});
}

base::Result<DevicePersistentState, StateEnvelopeError> from_current(CurrentForm form) {
  if (form.format_version != kStateEnvelopeFormatVersion) {
    return base::err(StateEnvelopeError{"unsupported state envelope format_version: " +
                                        std::to_string(form.format_version)});
  }
  DevicePersistentState state;
  state.device_state_version = form.device_state_version;
  // In list order, so that the later of two entries for one id wins.
  for (const ParamEntry& p : form.params) state.params[p.id] = p.value;
  state.custom_properties = std::move(form.custom_properties);
  return state;
}

base::Result<DevicePersistentState, StateEnvelopeError> from_older(OlderForm form) {
  DevicePersistentState state;
  state.device_state_version = form.format_version;
  for (const auto& [id, raw] : form.params) {
    const json::Number* number = raw.as_number();
    if (number == nullptr) {
      return base::err(StateEnvelopeError{"parameter " + std::to_string(id) +
                                          " value is not a number"});
    }
    state.params[id] = number->as_f64();
  }
  state.custom_properties = std::move(form.custom_properties);
  return state;
}

}  // namespace

std::vector<uint8_t> encode_state_envelope(const DevicePersistentState& state) {
  std::string out;
  out.reserve(128);
  out += "{\"format_version\":";
  append_decimal(out, kStateEnvelopeFormatVersion);
  out += ",\"device_state_version\":";
  append_decimal(out, state.device_state_version);
  out += ",\"params\":[";
  bool first = true;
  for (const auto& [id, value] : state.params) {
    if (!first) out += ',';
    first = false;
    out += "{\"param_id\":";
    append_decimal(out, id);
    out += ",\"value_bits\":";
    append_decimal(out, std::bit_cast<uint64_t>(value));
    out += '}';
  }
  out += "],\"custom_properties\":{";
  first = true;
  for (const auto& [key, bytes] : state.custom_properties) {
    if (!first) out += ',';
    first = false;
    json::append_quoted(out, key);
    out += ":[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i > 0) out += ',';
      append_decimal(out, bytes[i]);
    }
    out += ']';
  }
  out += "}}";
  return std::vector<uint8_t>(out.begin(), out.end());
}

base::Result<DevicePersistentState, StateEnvelopeError> decode_state_envelope(
    std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto reader = json::PullReader::open(text);
  if (!reader.ok()) return base::err(StateEnvelopeError{reader.error().message()});

  CurrentForm current;
  const auto current_read = read_current(*reader, current);
  if (current_read.ok()) return from_current(std::move(current));

  reader->rewind();
  OlderForm older;
  const auto older_read = read_older(*reader, older);
  if (older_read.ok()) return from_older(std::move(older));
  return base::err(StateEnvelopeError{current_read.error().message()});
}

}  // namespace zorv_core_device
