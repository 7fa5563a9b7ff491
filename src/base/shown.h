// What the screens show of text that comes from outside (setup output, manifests, servers,
// folder names): one line that is measured and drawn alike, and never more than can matter.
// The transcript keeps its lines to the same bounds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamsel {

// What stands for the middle of a text that was shortened: the same mark `fit` puts in.
constexpr std::string_view kCutMark = " \u2026 ";
// How much of each end of an outside text the screens keep: far more than any line of the
// window can show, so cutting the middle away changes nothing that is seen.
constexpr size_t kShownBytes = 2048;
// s with its middle replaced by kCutMark when it is longer than head + tail bytes: the first
// head and the last tail bytes stay, cut back to whole characters.
std::string cutMiddle(std::string_view s, size_t head, size_t tail);
// The same, in place.
void cutMiddleOf(std::string& s, size_t head, size_t tail);
// The first bytes of s, cut back to whole characters.
std::string startOf(std::string_view s, size_t bytes);
// s as one line: every control character (line feed, tab, the C1 range) becomes U+FFFD, so
// that `width`, which measures line by line, and `text`, which draws one line, agree.
std::string oneLine(std::string_view s);
// An outside text as a screen line shows it: oneLine of its two ends.
std::string shown(std::string_view s);

}  // namespace tamsel
