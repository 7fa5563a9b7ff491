// A build's transcript: `out` turns setup output into lines and progress and copies it to
// the build log; `setReason` sets the sentence the failure screen shows.
#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/shown.h"
#include "base/text.h"
#include "building/run.h"

namespace tamsel {
namespace {

constexpr size_t kMaxLines = 5000;
// What the transcript keeps of one line: its two ends, far more than a screen line shows
// (about a hundred characters), with the middle cut out. A setup that prints a line of
// megabytes, or output without any line feed, would otherwise make every frame measure and
// draw all of it and the transcript grow without end; the build log keeps every byte.
constexpr size_t kLineEnd = kShownBytes;
constexpr size_t kLineMax = 2 * kLineEnd + kCutMark.size();

// Cuts the middle out of a line that grew past what the transcript keeps.
void bound(std::string& line) {
  if (line.size() > kLineMax) cutMiddleOf(line, kLineEnd, kLineEnd);
}
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// A progress line: "[n/m] label" once trimmed.
const RE2 stepRe(R"(^\[(\d+)/(\d+)\]\s*(.+)$)");

struct Step {
  int64_t n = 0, m = 0;
  std::string text;
};

// Decimal digits as a signed 64-bit count; a number too large to fit reads as the largest.
int64_t readCount(std::string_view digits) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t v = 0;
  for (char c : digits) {
    int d = c - '0';
    if (v > (kMax - d) / 10) return kMax;
    v = v * 10 + d;
  }
  return v;
}

bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether the line, trimmed, is a progress line. Most lines are not: anything but white
// space before a "[", or anything but a digit after it, rules a line out without trimming or
// running the expression (a redrawn bar such as "[=====>   ] 45%" is common).
bool matchStep(std::string_view line, Step& step) {
  size_t i = 0;
  while (i < line.size() && isAsciiSpace(static_cast<unsigned char>(line[i]))) ++i;
  if (i == line.size()) return false;
  unsigned char c = static_cast<unsigned char>(line[i]);
  if (c != '[' && c < 0x80) return false;  // non-ASCII may be Unicode white space: go the long way
  if (c == '[' && (i + 1 == line.size() || line[i + 1] < '0' || line[i + 1] > '9')) return false;
  std::string trimmed = trim(line);
  re2::StringPiece n, m, label;
  if (!RE2::FullMatch(trimmed, stepRe, &n, &m, &label)) return false;
  step.n = readCount(std::string_view(n.data(), n.size()));
  step.m = readCount(std::string_view(m.data(), m.size()));
  step.text.assign(label.data(), label.size());
  bound(step.text);
  return true;
}

// The same test of a line as the transcript would keep it.
bool matchKept(std::string_view line, Step& step) {
  if (line.size() <= kLineMax) return matchStep(line, step);
  std::string kept(line);
  bound(kept);
  return matchStep(kept, step);
}

// The end of the run of ASCII bytes other than tab that starts at i, eight bytes at a time.
size_t plainRun(const unsigned char* p, size_t i, size_t n) {
  constexpr uint64_t kHigh = 0x8080808080808080ull, kOnes = 0x0101010101010101ull,
                     kTabs = 0x0909090909090909ull;
  while (i + 8 <= n) {
    uint64_t x;
    std::memcpy(&x, p + i, 8);
    uint64_t t = x ^ kTabs;  // a zero byte where a tab was
    if ((x & kHigh) | ((t - kOnes) & ~t & kHigh)) break;
    i += 8;
  }
  while (i < n && p[i] < 0x80 && p[i] != '\t') ++i;
  return i;
}

// The text as transcript characters: tabs as four spaces, each byte that does not begin a
// valid UTF-8 sequence as U+FFFD. Valid text is copied in spans, never a character at a time,
// and text that needs no change (the usual case) is not copied at all.
std::string_view sanitize(std::string_view s, std::string& dst) {
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = 0, from = 0, n = s.size();
  bool copied = false;
  auto flush = [&](std::string_view with) {
    if (!copied) {
      dst.clear();
      dst.reserve(n + 16);
      copied = true;
    }
    dst.append(s.data() + from, i - from).append(with);
    from = ++i;
  };
  while (true) {
    i = plainRun(p, i, n);
    if (i == n) break;
    if (p[i] == '\t') {
      flush("    ");
      continue;
    }
    size_t len;
    decodeUtf8(s, i, &len);
    if (len == 1)  // a byte >= 0x80 alone is never valid UTF-8
      flush(kReplacementUtf8);
    else
      i += len;
  }
  if (!copied) return s;
  dst.append(s.data() + from, n - from);
  return dst;
}

// The build log gets the text with each carriage return as a line feed.
// One write per call, so the log reaches the disk once per piece of output.
void writeLog(BuildLog* log, std::string_view text, std::string& converted) {
  if (!log) return;
  if (text.find('\r') == std::string_view::npos) {
    log->write(text);
    return;
  }
  converted.assign(text);
  std::replace(converted.begin(), converted.end(), '\r', '\n');
  log->write(converted);
}

}  // namespace

// A chunk cut into what the locked section applies. Everything that does not depend on the
// transcript is done here, before the lock: decoding, the cut into lines, and the progress
// test of lines that begin and end inside the chunk.
//
// A line ends in two ways: a line feed finishes it, and a carriage return replaces it (a
// build tool redrawing its status line, as Ninja does on a terminal). Either way it was a
// line the setup printed, so either way it may be a progress line; the transcript keeps only
// the text after a line's last carriage return, while the build log has every redraw.
struct OutputPieces {
  std::string clean;                   // the sanitized chunk, when it differs from the text
  std::string_view first;              // appended to the current line first
  bool firstEnds = false;              // a carriage return or line feed follows `first`
  bool reset = false;                  // the current line starts over, with `head`
  std::string_view head;               // the current line's text after its last carriage return
  bool finished = false;               // a line feed ends the current line
  std::vector<std::string> full;       // lines begun and finished inside the chunk
  std::string tail;                    // the new current line, when finished
  std::vector<std::string_view> ended; // lines that end after `first`, in order
  bool stepFound = false;              // the last progress line among `ended`
  Step step;
  // Lines pushed out of the transcript. Their buffers hold the next chunk's lines, so a full
  // transcript takes in new lines without allocating or freeing, and nothing is freed under
  // the lock.
  std::vector<std::string> spare;
  std::string logCopy;  // the text as the build log gets it, when it differs

  std::string reuse(std::string_view text) {
    std::string s;
    if (!spare.empty()) {
      s = std::move(spare.back());
      spare.pop_back();
    }
    s.assign(text);
    bound(s);
    return s;
  }

  // A line that ends here: the chunk's first one goes on the current line, under the lock.
  void end(std::string_view line) {
    if (!firstEnds) {
      first = line;
      firstEnds = true;
    } else {
      ended.push_back(line);
    }
  }

  void cut(std::string_view text) {
    std::string_view t = sanitize(text, clean);
    full.clear();
    ended.clear();
    firstEnds = stepFound = false;
    first = t;
    const char* b = t.data();
    const size_t n = t.size();
    auto find = [&](char c, size_t from) {
      const void* at = from < n ? std::memchr(b + from, c, n - from) : nullptr;
      return at ? static_cast<size_t>(static_cast<const char*>(at) - b) : n;
    };
    // The next carriage return is kept at hand, so the whole chunk is searched for each kind
    // of byte once.
    size_t cr = find('\r', 0), from = 0;
    bool firstLine = true;
    while (true) {
      size_t nl = find('\n', from);
      size_t start = from;
      while (cr < nl) {
        end(std::string_view(b + start, cr - start));
        start = cr + 1;
        cr = find('\r', start);
      }
      std::string_view line(b + start, nl - start);
      if (nl < n) end(line);
      if (firstLine) {
        reset = start != from;
        head = line;
        finished = nl < n;
        firstLine = false;
      } else if (nl == n) {
        tail = reuse(line);
      } else {
        full.push_back(reuse(line));
      }
      if (nl == n) break;
      from = nl + 1;
      if (from == n) {  // the chunk ends with a line feed: the new current line is empty
        tail = reuse({});
        break;
      }
    }
    // Only the last progress line counts, so the search runs from the end.
    for (size_t i = ended.size(); i-- > 0 && !stepFound;) stepFound = matchKept(ended[i], step);
    spare.reserve(spare.size() + full.size() + 1);
  }

  // Keeps a few spare buffers for the next chunk and frees the rest (outside the lock).
  void settle() {
    constexpr size_t kKeep = 256, kBig = 4096;
    if (spare.size() > kKeep) spare.resize(kKeep);
    for (auto& s : spare)
      if (s.capacity() > kBig) std::string().swap(s);
  }
};

void OutputPiecesDelete::operator()(OutputPieces* p) const { delete p; }

void BuildRun::out(std::string_view text, BuildLog* log) {
  // The run's own buffers, reused from call to call: only its build thread writes output.
  if (!pieces_) pieces_.reset(new OutputPieces);
  OutputPieces& p = *pieces_;
  writeLog(log, text, p.logCopy);
  if (superseded()) return;  // checked again under mu, where it counts

  p.cut(text);
  int64_t step = 0, steps = 0;
  {
    std::lock_guard lock(app.mu);
    if (superseded()) return;
    std::deque<std::string>& lines = app.lines;
    std::string& cur = lines.back();
    cur.append(p.first);
    bound(cur);
    // The current line ends here: a progress line, unless one later in the chunk overrides it.
    Step first;
    const Step* found = p.stepFound ? &p.step : p.firstEnds && matchStep(cur, first) ? &first : nullptr;
    if (found) {
      app.step = found->n;
      app.steps = found->m;
      app.stepText = found->text;
    }
    step = app.step;
    steps = app.steps;
    if (p.reset) {
      cur.assign(p.head);
      bound(cur);
    }
    if (p.finished) {
      for (auto& l : p.full) lines.push_back(std::move(l));
      lines.push_back(std::move(p.tail));
      while (lines.size() > kMaxLines) {
        p.spare.push_back(std::move(lines.front()));
        lines.pop_front();
      }
    }
  }
  p.settle();
  // The taskbar is told outside the lock, and only of a change of the bar.
  if (step != 0 || steps != 0) showProgress(step, steps);
}

void BuildRun::setReason(const lang::Said& text) {
  std::lock_guard lock(app.mu);
  if (superseded()) return;
  app.reason = text.english;
  app.reasonShown = text.shown;
}

}  // namespace tamsel
