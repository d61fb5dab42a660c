// The host objects an instance receives: refused before init (and after destroy began),
// each host extension fetched at most once and only after init, neutral answers for what
// the host lacks, and the latency change's fallback to a restart request.
#include <gtest/gtest.h>

#include <functional>

#include "instance_fixture.h"

namespace zorv_clap_adapter {
namespace {

using testing_support::InstanceFixture;
using testing_support::messages;

// One host-object method as a table row, so that the same call can be run against a host that is
// not ready, one that is ready and one that lacks the extension. A new row is picked up by the
// three tests that loop over proxy_cases().
struct ProxyCase {
  const char* name;
  std::function<void(PluginHost&)> call;
  // Order matters: the first line comes from the readiness check made while fetching the
  // extension, the second from the method that then finds no extension. After init only the second
  // can appear, so the lacking-host test compares with index 1 alone.
  std::vector<std::string> lines_before_init;  // also the lines without the host extension
  std::string host_call;                       // what the host records once ready
  const char* extension_id;
};

// host_call holds the recorded name followed by the arguments as numbers, so a row also proves
// that flags pass through unchanged: CLAP_AUDIO_PORTS_RESCAN_LIST is bit 5 and is recorded as 32.
// request_resize has no row because it returns its failure as an error and logs nothing; the tests
// check it separately.
std::vector<ProxyCase> proxy_cases() {
  return {
      {"request_flush", [](PluginHost& h) { h.params->request_flush(); },
       {"host_params: host extension unavailable before plugin.init",
        "host_params.request_flush: host params extension unavailable"},
       "params.request_flush", CLAP_EXT_PARAMS},
      {"rescan", [](PluginHost& h) { h.params->rescan(CLAP_PARAM_RESCAN_ALL); },
       {"host_params: host extension unavailable before plugin.init",
        "host_params.rescan: host params extension unavailable"},
       "params.rescan 8", CLAP_EXT_PARAMS},
      {"clear", [](PluginHost& h) { h.params->clear(7, CLAP_PARAM_CLEAR_ALL); },
       {"host_params: host extension unavailable before plugin.init",
        "host_params.clear: host params extension unavailable"},
       "params.clear 7 1", CLAP_EXT_PARAMS},
      {"mark_dirty", [](PluginHost& h) { h.state->mark_dirty(); },
       {"host_state: host extension unavailable before plugin.init",
        "host_state.mark_dirty: host state extension unavailable"},
       "state.mark_dirty", CLAP_EXT_STATE},
      {"is_rescan_flag_supported",
       [](PluginHost& h) { (void)h.audio_ports->is_rescan_flag_supported(CLAP_AUDIO_PORTS_RESCAN_LIST); },
       {"host_audio_ports: host extension unavailable before plugin.init",
        "host_audio_ports.is_rescan_flag_supported: host extension unavailable"},
       "audio_ports.is_rescan_flag_supported 32", CLAP_EXT_AUDIO_PORTS},
      {"audio rescan", [](PluginHost& h) { h.audio_ports->rescan(CLAP_AUDIO_PORTS_RESCAN_NAMES); },
       {"host_audio_ports: host extension unavailable before plugin.init",
        "host_audio_ports.rescan: host extension unavailable"},
       "audio_ports.rescan 1", CLAP_EXT_AUDIO_PORTS},
      {"supported_dialects", [](PluginHost& h) { (void)h.note_ports->supported_dialects(); },
       {"host_note_ports: host extension unavailable before plugin.init",
        "host_note_ports.supported_dialects: host extension unavailable"},
       "note_ports.supported_dialects", CLAP_EXT_NOTE_PORTS},
      {"note rescan", [](PluginHost& h) { h.note_ports->rescan(CLAP_NOTE_PORTS_RESCAN_ALL); },
       {"host_note_ports: host extension unavailable before plugin.init",
        "host_note_ports.rescan: host extension unavailable"},
       "note_ports.rescan 1", CLAP_EXT_NOTE_PORTS},
      {"resize_hints_changed", [](PluginHost& h) { h.gui->resize_hints_changed(); },
       {"host_gui: host extension unavailable before plugin.init",
        "host_gui.resize_hints_changed: host GUI extension unavailable"},
       "gui.resize_hints_changed", CLAP_EXT_GUI},
      {"request_show", [](PluginHost& h) { (void)h.gui->request_show(); },
       {"host_gui: host extension unavailable before plugin.init",
        "host_gui.request_show: host GUI extension unavailable"},
       "gui.request_show", CLAP_EXT_GUI},
      {"request_hide", [](PluginHost& h) { (void)h.gui->request_hide(); },
       {"host_gui: host extension unavailable before plugin.init",
        "host_gui.request_hide: host GUI extension unavailable"},
       "gui.request_hide", CLAP_EXT_GUI},
      {"closed", [](PluginHost& h) { h.gui->closed(true); },
       {"host_gui: host extension unavailable before plugin.init",
        "host_gui.closed: host GUI extension unavailable"},
       "gui.closed 1", CLAP_EXT_GUI},
  };
}

// The host objects handed to the product, kept beyond init as a product may keep them.
PluginHost host_objects(InstanceFixture& f) {
  // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
  // function that returns one. Since init runs here, a test that withholds extensions from the
  // start must do so before calling this.
  EXPECT_TRUE(f.driver().init());
  return *f.probe->host;
}

TEST(HostProxies, RefuseBeforeInitWithoutAskingTheHost) {
  // An init that fails after the product received the host objects leaves them unready.
  InstanceFixture fresh;
  // The factory's creator stored the host objects in the probe when the plug-in was made, so they
  // can be copied below even though init fails.
  fresh.probe->fail_initialize_processor = 1;
  ASSERT_FALSE(fresh.driver().init());
  PluginHost unready = *fresh.probe->host;
  for (const ProxyCase& c : proxy_cases()) {
    SCOPED_TRACE(c.name);
    zorv_log::LogCapture log;
    c.call(unready);
    EXPECT_EQ(messages(log), c.lines_before_init);
    EXPECT_EQ(fresh.host.extension_queries(c.extension_id), 0);
  }
  // Nothing has been taken from the host's record since the fixture was built, so this covers the
  // failed init as well as the refused calls.
  EXPECT_TRUE(fresh.host.take_calls().empty());
}

TEST(HostProxies, ReachTheHostAndFetchEachExtensionOnce) {
  InstanceFixture f;
  PluginHost host = host_objects(f);
  for (const ProxyCase& c : proxy_cases()) {
    SCOPED_TRACE(c.name);
    c.call(host);
    // The second call shows that the fetched extension is reused: two host calls, one query. The
    // count must also hold across rows that share an extension: after the three params rows the
    // host has had six params calls and still one query.
    c.call(host);
    EXPECT_EQ(f.host.count(c.host_call), 2u);
    EXPECT_EQ(f.host.extension_queries(c.extension_id), 1);
  }
  EXPECT_TRUE(host.gui->request_resize(800, 450).ok());
  // The extension is present but the host says no, which gives a different error from the one for
  // a host without the extension.
  f.host.gui_request_answers = false;
  auto refused = host.gui->request_resize(10, 10);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "host rejected GUI resize request");
}

TEST(HostProxies, AnswerNeutrallyForWhatTheHostLacks) {
  InstanceFixture f;
  for (const char* id : {CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_GUI, CLAP_EXT_AUDIO_PORTS,
                         CLAP_EXT_NOTE_PORTS}) {
    // Withdrawn before host_objects() runs init, so the first fetch by each proxy already finds
    // nothing.
    f.host.offer(id, false);
  }
  PluginHost host = host_objects(f);
  for (const ProxyCase& c : proxy_cases()) {
    SCOPED_TRACE(c.name);
    zorv_log::LogCapture log;
    c.call(host);
    EXPECT_EQ(messages(log), std::vector<std::string>{c.lines_before_init[1]});
  }
  EXPECT_FALSE(host.audio_ports->is_rescan_flag_supported(1));
  EXPECT_EQ(host.note_ports->supported_dialects(), 0u);
  zorv_log::LogCapture log;
  // Unlike the rows above, a missing extension is told to the caller through the returned error
  // only; the log stays empty.
  auto resize = host.gui->request_resize(800, 450);
  ASSERT_FALSE(resize.ok());
  EXPECT_EQ(resize.error().display(), "host does not expose CLAP GUI extension");
  EXPECT_TRUE(messages(log).empty());

  // Offered later: the proxies keep the answer of their first fetch.
  f.host.offer(CLAP_EXT_STATE, true);
  // The mark_dirty row in the loop above already made the state proxy fetch and keep "absent", so
  // this call does not reach the host although the extension is now on offer.
  host.state->mark_dirty();
  EXPECT_EQ(f.host.count("state.mark_dirty"), 0u);
  EXPECT_TRUE(f.host.take_calls().empty());
}

TEST(HostProxies, GuiExtensionWithoutRequestResizeCountsAsAbsent) {
  InstanceFixture f;
  f.host.offer_gui_without_resize();
  PluginHost host = host_objects(f);
  zorv_log::LogCapture log;
  // The missing resize callback rules out the whole extension, so even request_show, which does
  // not need it, answers false and the host is not called.
  EXPECT_FALSE(host.gui->request_show());
  host.gui->closed(false);
  EXPECT_EQ(messages(log), (std::vector<std::string>{
                               "host_gui.request_show: host GUI extension unavailable",
                               "host_gui.closed: host GUI extension unavailable"}));
  EXPECT_TRUE(f.host.take_calls().empty());
}

TEST(HostProxies, LatencyChangeAsksThePrivateExtensionThenFallsBackToRestart) {
  InstanceFixture f;
  PluginHost host = host_objects(f);
  // take_calls() empties the record, so each list below belongs to one request: 64 finds no
  // extension and goes straight to a restart, 128 is asked and declined and then restarts, and 256
  // is accepted with no restart.
  host.lifecycle->request_latency_change(64);  // not offered
  EXPECT_EQ(f.host.take_calls(), (std::vector<std::string>{"request_restart"}));

  f.host.offer(ZORV_EXT_HOST_LATENCY_CHANGE, true);
  host.lifecycle->request_latency_change(128);  // offered, declines
  EXPECT_EQ(f.host.take_calls(),
            (std::vector<std::string>{"latency_change.request 128", "request_restart"}));
  f.host.latency_change_accepts = true;
  host.lifecycle->request_latency_change(256);
  EXPECT_EQ(f.host.take_calls(), (std::vector<std::string>{"latency_change.request 256"}));
  // Asked every time, never cached.
  EXPECT_EQ(f.host.extension_queries(ZORV_EXT_HOST_LATENCY_CHANGE), 3);

  host.lifecycle->request_process();
  host.lifecycle->request_callback();
  EXPECT_EQ(f.host.take_calls(), (std::vector<std::string>{"request_process", "request_callback"}));
}

TEST(HostProxies, LifecycleRequestsRefuseOnceDestroyHasBegun) {
  InstanceFixture f;
  PluginHost host = host_objects(f);
  f.destroy();
  zorv_log::LogCapture log;
  host.lifecycle->request_restart();
  host.lifecycle->request_latency_change(1);
  host.lifecycle->request_process();
  host.lifecycle->request_callback();
  host.state->mark_dirty();
  // Five calls give six lines, since mark_dirty logs both the readiness refusal and its own. The
  // wording "before plugin.init" is also used after destroy. The latency request is refused once
  // under its own name, with no second line from the restart fallback.
  EXPECT_EQ(messages(log), (std::vector<std::string>{
                               "host.request_restart: host lifecycle unavailable before plugin.init",
                               "host.request_latency_change: host lifecycle unavailable before plugin.init",
                               "host.request_process: host lifecycle unavailable before plugin.init",
                               "host.request_callback: host lifecycle unavailable before plugin.init",
                               "host_state: host extension unavailable before plugin.init",
                               "host_state.mark_dirty: host state extension unavailable"}));
  // The test host belongs to the fixture and outlives the plug-in, so its record can still be read
  // here; it shows that no late request got through.
  EXPECT_TRUE(f.host.take_calls().empty());
}

}  // namespace
}  // namespace zorv_clap_adapter
