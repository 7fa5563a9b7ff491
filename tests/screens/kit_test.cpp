// The drawing kit at k = 1 and k = 2: colours, the face cache, text placement and measuring,
// wrapping and middle truncation, shapes, buttons (faces, hover, regions, labels, clicks)
// and cards, probed on the pixels they paint.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "base/text.h"
#include "support/app_fixture.h"

namespace tamsel {
namespace {

using testing::AppFixture;

// A laid-out App and a scratch image of the window's size to draw on.
struct Kit {
  explicit Kit(double k = 1) : f(false, k) {
    f.engine().tick();  // the first tick lays out: k is set
    canvas = std::make_unique<Canvas>(static_cast<int>(LW * k), static_cast<int>(LH * k));
    clear();
  }
  App& app() { return f.app(); }
  double k() { return f.app().k; }
  void clear() {
    canvas->fill(bg);
    app().nextHits = std::make_shared<std::vector<hit>>();
    app().hover = false;
  }
  // The pixel under a point in logical units.
  Color at(double x, double y) { return canvas->pixel(static_cast<int>(x * k()), static_cast<int>(y * k())); }
  // The pointer at a point in logical units.
  void pointAt(double x, double y) {
    f.engine().moveTo(static_cast<int>(x * k()), static_cast<int>(y * k()));
  }

  AppFixture f;
  std::unique_ptr<Canvas> canvas;
};

struct Ink {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
};
// Where pixels differ from the background inside a box of device pixels (or are exactly c).
Ink inkIn(const Canvas& c, int x0, int y0, int x1, int y1, std::optional<Color> only = std::nullopt) {
  Ink ink;
  for (int y = std::max(y0, 0); y < std::min(y1, c.height()); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, c.width()); ++x) {
      Color p = c.pixel(x, y);
      if (only ? p != *only : p == bg) continue;
      ink.x0 = std::min(ink.x0, x), ink.y0 = std::min(ink.y0, y);
      ink.x1 = std::max(ink.x1, x), ink.y1 = std::max(ink.y1, y);
      ++ink.count;
    }
  return ink;
}

TEST(Kit, LightenAddsAndClamps) {
  struct Case {
    Color in;
    int d;
    Color want;
  } cases[] = {
      {rgb(0x2a3142), 24, rgb(0x42495a)},
      {Color{240, 250, 10, 255}, 24, Color{255, 255, 34, 255}},
      {Color{250, 0, 128, 255}, 12, Color{255, 12, 140, 255}},
      {Color{10, 200, 0, 7}, -20, Color{0, 180, 0, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(lighten(c.in, c.d), c.want) << int(c.in.r) << " " << c.d;
  EXPECT_EQ(rgb(0x10131a), (Color{0x10, 0x13, 0x1a, 255}));
}

TEST(Kit, FacesAreCachedPerQuarterPixelAndKind) {
  Kit one(1);
  App& a = one.app();
  EXPECT_EQ(&a.face(15, regular), &a.face(15, regular));
  EXPECT_NE(&a.face(15, regular), &a.face(15, bold));
  EXPECT_NE(&a.face(15, regular), &a.face(15, mono));
  EXPECT_EQ(&a.face(15.1, regular), &a.face(15.2, regular));  // 60.4 and 60.8 share step 60
  EXPECT_NE(&a.face(15, regular), &a.face(15.25, regular));   // step 61
  EXPECT_NE(&a.face(14, regular), &a.face(15, regular));
  EXPECT_TRUE(a.faces.count({60, regular}));
  EXPECT_TRUE(a.faces.count({61, regular}));

  Kit two(2);
  App& b = two.app();
  EXPECT_NE(&b.face(15.1, regular), &b.face(15.2, regular));  // 120.8 and 121.6 do not
  EXPECT_TRUE(b.faces.count({120, regular}));
  EXPECT_TRUE(b.faces.count({121, regular}));
}

TEST(Kit, WidthIsLogicalAndTakesTheWidestLine) {
  Kit one(1), two(2);
  for (int kind : {regular, bold, mono}) {
    double w1 = one.app().width("Build my recomp", 15, kind);
    EXPECT_GT(w1, 50);
    EXPECT_NEAR(two.app().width("Build my recomp", 15, kind), w1, 1e-6) << kind;
  }
  App& a = one.app();
  EXPECT_DOUBLE_EQ(a.width("ab\nabcdef\nabc", 10, mono), a.width("abcdef", 10, mono));
  EXPECT_EQ(a.width("", 15, regular), 0);
  EXPECT_NEAR(a.width("abcdefghij", 10, mono), 10 * a.width("a", 10, mono), 1e-9);
}

class Scaled : public ::testing::TestWithParam<double> {};
INSTANTIATE_TEST_SUITE_P(K, Scaled, ::testing::Values(1.0, 2.0));

TEST_P(Scaled, TextSitsBelowItsTopLeftCorner) {
  Kit t(GetParam());
  double k = t.k();
  t.app().text(*t.canvas, "Held", 100, 100, 20, regular, ink);
  Ink i = inkIn(*t.canvas, 0, 0, t.canvas->width(), t.canvas->height());
  ASSERT_GT(i.count, 0);
  double ascent = t.app().face(20, regular).ascent();
  EXPECT_GE(i.y0, 100 * k);                   // nothing above the line box
  EXPECT_LE(i.y0, 100 * k + ascent - 12 * k);  // capitals rise well above the baseline
  EXPECT_NEAR(i.y1, 100 * k + ascent, 1.5);   // "Held" stands on the baseline
  EXPECT_NEAR(i.x0, 100 * k, 3 * k);
  EXPECT_NEAR(i.x1, (100 + t.app().width("Held", 20, regular)) * k, 3 * k);
  EXPECT_GT(inkIn(*t.canvas, 0, 0, t.canvas->width(), t.canvas->height(), ink).count, 0);  // its own colour
}

TEST(Kit, WrapTable) {
  Kit t;
  App& a = t.app();
  const double c = a.width("a", 10, mono);  // every character of the mono face is this wide
  struct Case {
    std::string s;
    double w;
    std::vector<std::string> want;
  } cases[] = {
      {"", 100, {""}},
      {"one\n\ntwo", 100, {"one", "", "two"}},
      {"one\n", 100, {"one", ""}},
      {"\n", 100, {"", ""}},
      {"   spaced   out\t\twords  ", 100 * c, {"spaced out words"}},
      {"a\u00a0b\u2003c", 100 * c, {"a b c"}},  // Unicode white space separates too
      {"aa bb cc", 5 * c, {"aa bb", "cc"}},    // exactly w wide stays on the line
      {"aa bb cc", 5 * c - 0.01, {"aa", "bb", "cc"}},
      {"tiny enormousword end", 8 * c, {"tiny", "enormousword", "end"}},  // never broken
      {"enormousword", 2 * c, {"enormousword"}},                         // first word unmeasured
      {"   ", 10, {""}},
      {"ä ö ü", 3 * c, {"ä ö", "ü"}},
  };
  for (const auto& cs : cases) EXPECT_EQ(a.wrap(cs.s, 10, mono, cs.w), cs.want) << cs.s;
}

// Wrapping measures pieces of a once-shaped paragraph; the lines must be those that
// measuring every candidate line by itself gives.
TEST(Kit, WrapMatchesMeasuringEachCandidate) {
  Kit t(1.5);
  App& a = t.app();
  auto reference = [&](const std::string& s, double size, int kind, double w) {
    std::vector<std::string> out;
    for (const std::string& para : split(s, '\n')) {
      std::string line;
      std::vector<std::string> ws;
      for (const std::string& part : split(para, ' '))
        if (!part.empty()) ws.push_back(part);
      for (const auto& word : ws) {
        if (!line.empty() && a.width(line + " " + word, size, kind) > w) {
          out.push_back(line);
          line = word;
        } else {
          line += (line.empty() ? "" : " ") + word;
        }
      }
      out.push_back(line);
    }
    return out;
  };
  const std::string texts[] = {
      "Tamsel downloads the Tidewater Skies recomp and its tools, then rebuilds the game from your own copy for the "
      "targets you tick. You need Git and about 6 GB of free space; on Windows the setup offers to install the Visual "
      "Studio 2022 Build Tools if they are missing.\nThe first build takes 30 to 60 minutes, later builds only a few.",
      "AVATAR Type To Ty, We yo. LT AV WA ff fi ffl Te Vo 'A' \"T\" 7/8 Wavy Tawny Yvonne",
      "a -> b == c != d www ::: <= >= |> ... --> <!-- ;; 0xFF != 0o77 Hello \u0393\u03b5\u03b9\u03ac \u043c\u0438\u0440",
  };
  for (const auto& s : texts)
    for (int kind : {regular, bold, mono})
      for (double w = 40; w < 900; w += 23) EXPECT_EQ(a.wrap(s, 15, kind, w), reference(s, 15, kind, w)) << kind << " " << w;
}

TEST(Kit, FitTable) {
  Kit t;
  App& a = t.app();
  const double c = a.width("a", 10, mono);
  const std::string alpha = "abcdefghijklmnopqrst";  // 20 characters, 120 units at size 10
  struct Case {
    std::string s;
    double w;
    std::string want;
  } cases[] = {
      {"short", 100, "short"},
      {"", 0, ""},
      {"ninechars", 1, "ninechars"},        // fewer than 10: unchanged, even when too wide
      {"tencharsxy", 1, "te … xy"},         // the last candidate, not measured
      {"tencharsxy", 10 * c, "tencharsxy"}, // exactly w fits
      {alpha, 13 * c, "abcde … pqrst"},     // first candidate keeps N/4 at each end
      {alpha, 13 * c - 0.01, "abcd … qrst"},
      {alpha, 1, "ab … st"},
      {"ääääääääääéééééééééé", 1, "ää … éé"},
      {"日本語のテキストがとても長い場合です", 1, "日本 … です"},
      {"😀😀😀😀😀😀😀😀😀😀😀😀", 1, "😀😀 … 😀😀"},
  };
  for (const auto& cs : cases) {
    std::string got = a.fit(cs.s, 10, mono, cs.w);
    EXPECT_EQ(got, cs.want) << cs.s;
    EXPECT_EQ(fromCodePoints(codePoints(got)), got) << "split a character: " << cs.s;
  }
  // The first fitting candidate wins, whatever the face.
  std::string msg = "A status message that goes on and on well past the end of the content column of the window";
  std::string fitted = a.fit(msg, 14, regular, 400);
  EXPECT_LE(a.width(fitted, 14, regular), 400);
  EXPECT_NE(fitted.find(" \u2026 "), std::string::npos);
  EXPECT_EQ(fitted.substr(0, 5), msg.substr(0, 5));
  EXPECT_EQ(fitted.substr(fitted.size() - 5), msg.substr(msg.size() - 5));
}

// fit as it is defined: every candidate measured whole, from count / 4 down.
std::string fitByLoop(App& a, const std::string& s, double size, int kind, double w) {
  std::vector<size_t> at;
  for (size_t i = 0, len = 1; i < s.size(); i += len) {
    decodeUtf8(s, i, &len);
    at.push_back(i);
  }
  const size_t count = at.size();
  std::string out = s;
  for (size_t n = count / 2; n > 4 && a.width(out, size, kind) > w; --n) {
    size_t b = n / 2;
    out = s.substr(0, at[b]) + " \u2026 " + s.substr(at[count - b]);
  }
  return out;
}

// Lines like those setups, servers and folder names bring, made of pieces that stress the
// shaping: kerning pairs, ligatures, other scripts, marks, joiners, controls, broken bytes.
std::string mixedLine(std::mt19937& gen, size_t pieces) {
  static const std::vector<std::string> parts = {
      "Building CXX object src/game/CMakeFiles/game.dir/recomp/funcs_12.cpp.o ", "-O2 -DNDEBUG -fPIC ",
      "AVATAR Type To Ty, We yo. ", "LT AV WA ff fi ffl Te Vo ", "'A' \"T\" 7/8 Wavy Tawny ", "a -> b == c != d ",
      "www ::: <= >= |> ... --> <!-- ;; ", "0xFF != 0o77 ", "\u0393\u03b5\u03b9\u03ac \u03c3\u03bf\u03c5 ",
      "\u043c\u0438\u0440 ", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 ", "e\u0301 cafe\u0301 n\u0303o ", "\u0301x ",
      "\U0001F600\U0001F680 ", "\u0627\u0644\u0639\u0631\u0628\u064a\u0629 ", "\u05e2\u05d1\u05e8\u05d9\u05ea ",
      "a\u200bb\u200dc ", "\x1b[0m ", "ab\xff cd \xc3 ef ", "    indented ", "|||||", "iiiiiiii", "WWWWMMMM",
      "[12/340] ", "x", " ", "/", "\u2026", "\t"};
  std::string s;
  for (size_t i = 0; i < pieces; ++i) {
    const std::string& p = parts[gen() % parts.size()];
    // Sometimes only a part of a piece, so cuts land everywhere.
    size_t from = gen() % 3 == 0 ? gen() % p.size() : 0;
    s += p.substr(from);
  }
  return s;
}

// fit reads every candidate's width off one shaping of each end, shaping a candidate whole
// only near w: the result must be the loop's, whatever the text, face, size, scale and w.
TEST(Kit, FitMatchesMeasuringEveryCandidate) {
  std::mt19937 gen(16);
  for (double k : {1.0, 1.25, 2.0}) {
    Kit t(k);
    App& a = t.app();
    int compared = 0;
    for (int round = 0; round < 70; ++round) {
      std::string s = mixedLine(gen, 1 + gen() % 12);
      for (int kind : {regular, bold, mono}) {
        double size = std::vector<double>{12, 14, 16}[gen() % 3];
        // Widths around the text's own, where the candidates are decided, and a few far off.
        double full = a.width(s, size, kind);
        for (double share : {0.05, 0.3, 0.55, 0.8, 0.97, 1.0, 1.2}) {
          double w = std::floor(full * share);
          EXPECT_EQ(a.fit(s, size, kind, w), fitByLoop(a, s, size, kind, w))
              << "k " << k << " kind " << kind << " size " << size << " w " << w << " [" << s << "]";
          ++compared;
        }
      }
    }
    EXPECT_GT(compared, 1000);
  }
  // Long lines, where only the ends are shaped.
  Kit t(1.5);
  App& a = t.app();
  for (int round = 0; round < 6; ++round) {
    std::string s = mixedLine(gen, 60 + gen() % 40);
    for (int kind : {regular, mono})
      for (double w : {796.0, 828.0, 120.0}) EXPECT_EQ(a.fit(s, 12, kind, w), fitByLoop(a, s, 12, kind, w)) << s;
  }
}

TEST_P(Scaled, RectsRoundsAndDots) {
  Kit t(GetParam());
  App& a = t.app();
  a.rect(*t.canvas, 100, 100, 50, 20, warn);
  EXPECT_EQ(t.at(100, 100), warn);
  EXPECT_EQ(t.at(149.5, 119.5), warn);
  EXPECT_EQ(t.at(150.2, 110), bg);
  EXPECT_EQ(t.at(99.5, 110), bg);

  // A pill: r is cut to half the height, the ends are semicircles.
  a.round(*t.canvas, 200, 100, 60, 14, 20, good);
  EXPECT_EQ(t.at(201.5, 107), good);  // near the tip of the left end
  EXPECT_EQ(t.at(207, 107), good);
  EXPECT_EQ(t.at(200.5, 100.5), bg);  // the corners are cut away
  EXPECT_EQ(t.at(259.5, 113.5), bg);
  EXPECT_EQ(t.at(230, 100.5), good);

  // Zero width draws nothing.
  a.round(*t.canvas, 300, 100, 0, 14, 8, good);
  EXPECT_EQ(inkIn(*t.canvas, 290 * t.k(), 95 * t.k(), 310 * t.k(), 120 * t.k()).count, 0);

  // Every pixel the shape covers whole takes the colour exactly: no seams where its parts
  // overlap, whatever the fractions.
  const double x = 100.3, y = 300.6, w = 170.4, h = 49.9, r = 8;
  a.round(*t.canvas, x, y, w, h, r, edge);
  double k = t.k();
  auto inside = [&](double px, double py) {  // logical units, with a hair of margin
    if (px >= x + 0.01 && px <= x + w - 0.01 && py >= y + r && py <= y + h - r) return true;
    if (px >= x + r && px <= x + w - r && py >= y + 0.01 && py <= y + h - 0.01) return true;
    for (double cx : {x + r, x + w - r})
      for (double cy : {y + r, y + h - r})
        if (std::hypot(px - cx, py - cy) <= r - 0.01) return true;
    return false;
  };
  int whole = 0, off = 0;
  for (int py = static_cast<int>(y * k); py <= static_cast<int>((y + h) * k); ++py)
    for (int px = static_cast<int>(x * k); px <= static_cast<int>((x + w) * k); ++px) {
      bool covered = true;
      for (double dx : {0.0, 1.0})
        for (double dy : {0.0, 1.0}) covered = covered && inside((px + dx) / k, (py + dy) / k);
      if (!covered) continue;
      ++whole;
      off += t.canvas->pixel(px, py) != edge;
    }
  EXPECT_GT(whole, 100);
  EXPECT_EQ(off, 0);

  a.dot(*t.canvas, 400, 200, good);
  EXPECT_EQ(t.at(400, 200), good);
  EXPECT_EQ(t.at(399.5, 199.5), good);
  EXPECT_EQ(t.at(403, 200), good);
  EXPECT_EQ(t.at(406, 200), bg);
  EXPECT_EQ(t.at(404.5, 204.5), bg);  // outside the circle, inside its box
}

TEST_P(Scaled, ButtonFacesAndHover) {
  Kit t(GetParam());
  App& a = t.app();
  t.pointAt(10, 10);  // over none of them
  a.button(*t.canvas, 100, 100, 200, 40, "Go", true, true, [] {});
  a.button(*t.canvas, 100, 160, 200, 40, "Go", false, true, [] {});
  a.button(*t.canvas, 100, 220, 200, 40, "Go", false, false, [] {});
  EXPECT_EQ(t.at(112, 120), a.accent);
  EXPECT_EQ(t.at(112, 180), edge);
  EXPECT_EQ(t.at(112, 240), panel);
  EXPECT_FALSE(a.hover);
  ASSERT_EQ(a.nextHits->size(), 2u);  // the disabled one registers nothing
  EXPECT_GT(inkIn(*t.canvas, 100 * t.k(), 100 * t.k(), 300 * t.k(), 140 * t.k(), white).count, 0);
  EXPECT_GT(inkIn(*t.canvas, 100 * t.k(), 160 * t.k(), 300 * t.k(), 200 * t.k(), ink).count, 0);
  EXPECT_GT(inkIn(*t.canvas, 100 * t.k(), 220 * t.k(), 300 * t.k(), 260 * t.k(), dim).count, 0);

  struct Case {
    bool primary, on;
    Color face;
    bool hover;
    size_t hits;
  } cases[] = {
      {true, true, lighten(a.accent, 24), true, 1},
      {false, true, lighten(edge, 24), true, 1},
      {false, false, panel, false, 0},  // under the pointer, and still inert
      {true, false, panel, false, 0},
  };
  for (const auto& c : cases) {
    t.clear();
    t.pointAt(150, 110);
    a.button(*t.canvas, 100, 100, 200, 40, "Go", c.primary, c.on, [] {});
    EXPECT_EQ(t.at(112, 120), c.face) << c.primary << c.on;
    EXPECT_EQ(a.hover, c.hover) << c.primary << c.on;
    EXPECT_EQ(a.nextHits->size(), c.hits) << c.primary << c.on;
  }
}

TEST(Kit, ButtonRegionsAndThePointersEdges) {
  Kit t;
  App& a = t.app();
  a.button(*t.canvas, 10.7, 20.2, 30.6, 10.5, "x", false, true, [] {});
  a.button(*t.canvas, 50, 60, -20, -10, "x", false, true, [] {});
  ASSERT_EQ(a.nextHits->size(), 2u);
  IRect r = (*a.nextHits)[0].r;  // the sums are truncated, not the truncated parts summed
  EXPECT_EQ(r.Min.X, 10);
  EXPECT_EQ(r.Min.Y, 20);
  EXPECT_EQ(r.Max.X, 41);
  EXPECT_EQ(r.Max.Y, 30);
  IRect n = (*a.nextHits)[1].r;  // a negative size is normalised
  EXPECT_EQ(n.Min.X, 30);
  EXPECT_EQ(n.Min.Y, 50);
  EXPECT_EQ(n.Max.X, 50);
  EXPECT_EQ(n.Max.Y, 60);

  // The pointer is converted like a click: whole device pixels / k, fraction dropped.
  struct Case {
    double k;
    int px, py;
    bool hover;
  } cases[] = {
      {1, 100, 100, true}, {1, 99, 100, false}, {1, 199, 129, true}, {1, 200, 110, false}, {1, 150, 130, false},
      {1.5, 151, 151, true},   // 100.67 -> 100: on the left edge
      {1.5, 149, 151, false},  // 99.33 -> 99
      {1.5, 299, 194, true},   // 199.33, 129.33
      {1.5, 300, 151, false},  // 200: the right edge is outside
  };
  for (const auto& c : cases) {
    Kit s(c.k);
    s.f.engine().moveTo(c.px, c.py);
    s.app().button(*s.canvas, 100, 100, 100, 30, "x", false, true, [] {});
    EXPECT_EQ(s.app().hover, c.hover) << c.k << ": " << c.px << "," << c.py;
  }
}

TEST_P(Scaled, ButtonLabelSizeAndCentre) {
  Kit t(GetParam());
  App& a = t.app();
  double k = t.k();
  auto labelInk = [&](double h) {
    t.clear();
    t.pointAt(0, 0);
    a.button(*t.canvas, 100, 100, 400, h, "MMMM", true, true, [] {});
    // Label pixels: anything on the button clearly unlike its face (where the face's
    // parts overlap, blending may leave it a step off).
    auto unlike = [&](Color p) { return std::abs(p.r - a.accent.r) + std::abs(p.g - a.accent.g) + std::abs(p.b - a.accent.b) > 6; };
    Ink i;
    for (int y = 101 * k; y < (99 + h) * k; ++y)  // the rows the face covers whole
      for (int x = 110 * k; x < 490 * k; ++x)
        if (unlike(t.canvas->pixel(x, y))) {
          i.x0 = std::min(i.x0, x), i.x1 = std::max(i.x1, x);
          i.y0 = std::min(i.y0, y), i.y1 = std::max(i.y1, y);
        }
    return i;
  };
  Ink big = labelInk(50), small = labelInk(49.9);
  double ratio = double(big.x1 - big.x0 + 1) / (small.x1 - small.x0 + 1);
  EXPECT_NEAR(ratio, 18.0 / 15.0, 0.06);  // 18 from a height of 50 up, 15 below
  // Centred across: the label's middle is the button's middle.
  EXPECT_NEAR((big.x0 + big.x1 + 1) / 2.0, 300 * k, 2 * k);
  // Down: the line box 1.25 * 18 high is centred, so the capitals sit a little high.
  double top = 100 * k + (50 - 1.25 * 18) / 2 * k;
  double baseline = top + a.face(18, bold).ascent();
  EXPECT_NEAR(big.y1, baseline, 1.5);
  EXPECT_GT(big.y0, top);
}

TEST(Kit, ButtonsClickThroughTheLoop) {
  AppFixture f;
  App& app = f.app();
  std::vector<std::string> ran;
  // A frame as Draw makes it, plus the test's buttons in the empty header band.
  auto frameWithButtons = [&] {
    f.engine().draw();
    Canvas& dst = f.engine().frame();
    app.button(dst, 300, 10, 100, 40, "a", false, true, [&] { ran.push_back("a"); });
    app.button(dst, 350, 10, 100, 40, "b", true, true, [&] { ran.push_back("b"); });
    app.button(dst, 300, 60, 100, 20, "off", false, false, [&] { ran.push_back("off"); });
  };
  f.engine().tick();
  struct Case {
    double x, y;
    std::vector<std::string> want;
  } cases[] = {
      {300, 10, {"a"}},  {299, 10, {}},    {300, 9, {}},     {399, 49, {"a"}}, {300, 50, {}},
      {375, 30, {"a"}},  // the overlap: the first registered wins
      {400, 30, {"b"}},  {449, 30, {"b"}}, {450, 30, {}},    {320, 70, {}},  // disabled
  };
  for (const auto& c : cases) {
    ran.clear();
    frameWithButtons();
    f.engine().press(static_cast<int>(c.x), static_cast<int>(c.y));
    f.engine().tick();
    EXPECT_EQ(ran, c.want) << c.x << "," << c.y;
  }
}

TEST_P(Scaled, CardsArePanelsWithACaption) {
  Kit t(GetParam());
  App& a = t.app();
  a.card(*t.canvas, 120, 100, "YOUR GAME");
  EXPECT_EQ(t.at(37, 170), panel);
  EXPECT_EQ(t.at(863, 170), panel);
  EXPECT_EQ(t.at(35.5, 170), bg);
  EXPECT_EQ(t.at(36.5, 120.5), bg);  // a rounded corner
  EXPECT_EQ(t.at(450, 219.5), panel);
  EXPECT_EQ(t.at(450, 220.5), bg);
  double k = t.k();
  Ink caption = inkIn(*t.canvas, 40 * k, 121 * k, 860 * k, 219 * k, dim);
  ASSERT_GT(caption.count, 0);
  EXPECT_NEAR(caption.x0, 56 * k, 2 * k);
  EXPECT_GE(caption.y0, 136 * k);
  EXPECT_LE(caption.y1, (136 + 12 * 1.25) * k);
}

}  // namespace
}  // namespace tamsel
