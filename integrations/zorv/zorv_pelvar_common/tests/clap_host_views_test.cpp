/*
 * Checks the conversions between CLAP adapter events and HostEvent, and from transport info to a
 * play head. One event of several kinds goes to HostEvent and back, followed by spot checks on
 * single fields. Entries with no counterpart on the other side must give an empty optional.
 */
#include "zorv_pelvar_common/clap_host_views.h"

#include <gtest/gtest.h>

namespace zorv_pelvar_common {
namespace {

namespace clap = zorv_clap_adapter;

TEST(ClapHostViews, EventsKeepTheirFieldsBothWays) {
  const clap::InputEvent inputs[] = {
      clap::NoteEvent{clap::EventKind::NoteOff, 7, 3, 1, 2, 60, 0.5},
      clap::NoteExpressionEvent{8, 4, 3, 1, 2, 60, 0.25},
      clap::MidiEvent{9, 2, {0x90, 64, 100}},
      clap::ParamValueEvent{clap::EventKind::ParamModulation, 10, 42, -1, -1, -1, -1, 0.75},
      clap::ParamGestureEvent{clap::EventKind::ParamGestureEnd, 11, 42},
  };
  for (const auto& input : inputs) {
    const auto event = host_event(input);
    ASSERT_TRUE(event.has_value());
    const auto back = output_event(*event);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(clap::event_kind(*back), clap::event_kind(input));
    // output_event gives a variant of its own, so visit rewraps the event it holds as an
    // InputEvent that host_event can read again. Only the value is compared this way.
    EXPECT_EQ(
        host_event(std::visit([](const auto& e) -> clap::InputEvent { return e; }, *back))->value,
        event->value);
  }
  // Time, id, port, channel and key are 7, 3, 1, 2 and 60, all different, so two swapped fields
  // would fail a check.
  const auto note = *host_event(inputs[0]);
  EXPECT_EQ(note.kind, HostEventKind::NoteOff);
  EXPECT_EQ(note.time, 7u);
  EXPECT_EQ(note.note_id, 3);
  EXPECT_EQ(note.port, 1);
  EXPECT_EQ(note.channel, 2);
  EXPECT_EQ(note.key, 60);
  EXPECT_EQ(host_event(inputs[3])->param_id, 42u);
  EXPECT_EQ(host_event(inputs[1])->expression_id, 4);
}

TEST(ClapHostViews, UnreadableEntriesAndInputOnlyKindsStayBehind) {
  EXPECT_FALSE(host_event(clap::ListErrorEvent{}).has_value());
  HostEvent transport;
  transport.kind = HostEventKind::Transport;
  EXPECT_FALSE(output_event(transport).has_value());
}

TEST(ClapHostViews, TransportBecomesAPlayHead) {
  clap::TransportInfo info;
  info.flags = pelvar_transport::transport_flags::kHasTempo |
               pelvar_transport::transport_flags::kHasBeatsTimeline;
  info.tempo = 120.0;
  info.song_pos_beats = 3.5;
  const auto head = play_head(info, true);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->tempo, 120.0);
  EXPECT_EQ(head->beat_position, 3.5);
  EXPECT_TRUE(head->stopped);
  // Without transport info there is no play head, whatever the second argument says.
  EXPECT_FALSE(play_head(std::nullopt, true).has_value());
}

}  // namespace
}  // namespace zorv_pelvar_common
