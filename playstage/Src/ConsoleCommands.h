#pragma once

namespace QV {

inline constexpr char16_t kDoVideoSegmentDisplayKey[] = u"QV.VideoPlayer.DoVideoSegmentDisplay";
inline constexpr char16_t kDoSuppressRTSegmentGenerationKey[] =
    u"QV.VideoPlayer.DoSuppressRTSegmentGeneration";

// "QV.VideoSegmentDisplay" and "QV.StopRT", in that order.
void RegisterPlayerConsoleCommands();

}  // namespace QV
