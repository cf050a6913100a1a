// What a live channel tells the operator. A stream that keeps failing reports the same condition
// again and again (a bad head at every reconnect, 12 times a second): each report names its
// condition, so the window can keep one message per pane and condition and count the repeats
// instead of raising a message for each, and the channel says when the condition is over.
#pragma once

#include <string>

namespace dvr {

enum class ChannelCondition {
  kStreamDown,      // the recorder closed the stream or sent nothing for a while; reconnecting
  kStreamBroken,    // the stream lost its framing (an absurd length, an unknown record kind)
  kBadHead,         // a reconnect's stream head was refused (unusable picture size)
  kNoDecoder,       // no decoder for the stream's head
  kRecording,       // the live recording stopped (cleared: it resumed)
  kRecordingSplit,  // a recording reached the most its index can address and goes on in a new file
};
inline constexpr int kChannelConditionCount = 6;

struct ChannelNotice {
  ChannelCondition condition = ChannelCondition::kStreamBroken;
  // The condition is over: the stream has run steadily again, or the recording resumed.
  bool cleared = false;
  std::string text;
};

}  // namespace dvr
