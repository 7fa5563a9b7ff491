// Tamsel's screens told apart on a picture of its window, by probes at their fixed positions,
// and where their buttons are. The accent is the one the test projects' manifests give.
#pragma once

#include <cstdint>

#include "support/shot.h"

namespace tamsel::testing {

// The colours the probes look for: the palette and the test manifest's accent.
constexpr uint32_t kBg = 0x10131a, kPanel = 0x1a1f2b, kEdge = 0x2a3142, kEdgeHover = 0x424959;
constexpr uint32_t kGood = 0x4cc38a, kWarn = 0xe5b450, kBad = 0xff6b6b, kBox = 0x0a0c11;
constexpr uint32_t kAccent = 0x3f9b4f, kAccentHover = 0x57b367, kSweep = 0x71cd81;

inline bool header(const Shot& s) { return s.is(450, 94, kAccent); }
inline bool statusShown(const Shot& s) { return s.anyNear(36, 548, 864, 570, kWarn); }
inline bool onStart(const Shot& s) { return header(s) && s.is(450, 150, kPanel) && s.is(450, 300, kPanel); }
inline bool gameFound(const Shot& s) { return s.is(62, 167, kGood); }
inline bool gameMissing(const Shot& s) { return s.is(62, 167, kWarn); }
inline bool buildEnabled(const Shot& s) { return s.isAny(645, 490, {kAccent, kAccentHover}); }
inline bool buildDisabled(const Shot& s) { return s.is(645, 490, kPanel); }
inline bool onWork(const Shot& s) {
  return header(s) && s.is(700, 140, kBg) && s.is(450, 215, kBg) && s.isAny(712, 538, {kEdge, kEdgeHover});
}
inline bool detailsShown(const Shot& s) { return s.is(856, 400, kBox); }
inline bool onDone(const Shot& s) {
  return header(s) && s.is(700, 150, kBg) && s.isAny(45, 225, {kAccent, kAccentHover}) &&
         s.isAny(620, 217, {kEdge, kEdgeHover});
}
// The keyboard focus ring: 4 units left of a region whose left edge is at x, at height y.
inline bool ringLeftOf(const Shot& s, double x, double y) { return s.is(x - 4, y, kAccent); }
inline bool onFail(const Shot& s) {
  return header(s) && s.is(856, 400, kBox) && s.isAny(670, 538, {kAccent, kAccentHover}) &&
         s.anyNear(36, 120, 300, 150, kBad);
}

// Where the progress bar's colour ends on its middle row, in logical units; the fill ends
// there or up to the sweep's 60 units earlier.
inline double barEnd(const Shot& s) {
  double end = 0;
  for (double x = 36; x < 864; x += 1 / s.k)
    if (Shot::near(s.at(x, 203), kAccent, 12) || Shot::near(s.at(x, 203), kSweep, 12)) end = x;
  return end;
}
// The bar after step n of m: it shows the finished steps, (n - 1) / m of 828 units.
inline bool barAtStep(const Shot& s, int n, int m) {
  double fill = 828.0 * (n - 1) / m;
  double end = barEnd(s);
  return onWork(s) && end >= 36 + fill - 3 && end <= 36 + fill + 63;
}

// Positions of the buttons, in logical units (their centres).
constexpr double kChooseGame[] = {759, 182}, kChangeRoot[] = {759, 308}, kPrimary[] = {749, 505};
constexpr double kDetails[] = {116, 538}, kCancel[] = {784, 538};
constexpr double kPlay[] = {246, 225}, kShortcuts[] = {739, 217}, kOpenFolder[] = {739, 271};
constexpr double kOpenLog[] = {288, 538}, kTryAgain[] = {764, 538};

}  // namespace tamsel::testing
