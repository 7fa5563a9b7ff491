// The canvas and the fonts: fills and antialiasing, circles and strokes, shaped text that
// inks where it was measured, read-back and PNG output, and font parsing errors.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/fonts.h"
#include "ui/canvas.h"

namespace tamsel::ui {
namespace {

constexpr Color kBg{16, 19, 26, 255};
constexpr Color kInk{232, 234, 240, 255};
constexpr Color kRed{208, 52, 44, 255};

FontSource font(std::string_view bytes) {
  auto src = FontSource::parse(bytes);
  if (!src) throw std::runtime_error(src.error().message());
  return std::move(*src);
}

// The smallest box holding every pixel that differs from the background; empty when none.
struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};
Box inked(const Canvas& c, Color background) {
  Box b;
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x)
      if (c.pixel(x, y) != background) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
  return b;
}

// Where two canvases of one size differ: nothing, or how many pixels and the box around them.
std::string difference(const Canvas& a, const Canvas& b) {
  if (a.rgba() == b.rgba()) return "";
  long n = 0;
  Box box;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        ++n;
        box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
      }
  if (n == 0) return "";
  return std::to_string(n) + " pixels differ, within " + std::to_string(box.x0) + "," + std::to_string(box.y0) +
         " to " + std::to_string(box.x1) + "," + std::to_string(box.y1);
}

TEST(Canvas, FillsAreOpaqueAndEdgesAntialiased) {
  Canvas c(40, 30);
  EXPECT_EQ(c.width(), 40);
  EXPECT_EQ(c.height(), 30);
  c.fill(kBg);
  EXPECT_EQ(c.pixel(0, 0), kBg);
  EXPECT_EQ(c.pixel(39, 29), kBg);

  c.fillRect(10.5f, 4, 10, 8, kRed);  // left edge through the middle of column 10
  EXPECT_EQ(c.pixel(15, 8), kRed);
  EXPECT_EQ(c.pixel(9, 8), kBg);
  Color half = c.pixel(10, 8);
  EXPECT_NEAR(half.r, (kBg.r + kRed.r) / 2, 2);
  EXPECT_NEAR(half.g, (kBg.g + kRed.g) / 2, 2);
  EXPECT_EQ(half.a, 255);
  EXPECT_EQ(c.pixel(15, 12), kBg);  // bottom edge 4 + 8 is outside

  // Out of range reads are transparent, never a crash.
  EXPECT_EQ(c.pixel(-1, 0).a, 0);
  EXPECT_EQ(c.pixel(40, 0).a, 0);
}

TEST(Canvas, CirclesAndStrokes) {
  Canvas c(60, 60);
  c.fill(kBg);
  c.fillCircle(20, 20, 5, kRed);
  EXPECT_EQ(c.pixel(19, 19), kRed);  // the centre pixel
  EXPECT_EQ(c.pixel(20, 20), kRed);
  EXPECT_EQ(c.pixel(27, 20), kBg);   // beyond the radius
  EXPECT_EQ(c.pixel(24, 24), kBg);   // the bounding box's corner is outside the circle
  Color rim = c.pixel(24, 19);       // 4.5 px out: partly covered
  EXPECT_NE(rim, kRed);
  EXPECT_NE(rim, kBg);

  c.fillCircle(50, 50, 0, kRed);  // nothing, and no stray path left behind
  c.fillCircle(50, 50, -3, kRed);
  EXPECT_EQ(c.pixel(50, 50), kBg);

  c.strokeLine(5, 45, 45, 45, 2.5f, kInk);
  EXPECT_EQ(c.pixel(25, 44), kInk);  // 43.75 .. 46.25 covers rows 44 and 45 fully
  EXPECT_EQ(c.pixel(25, 45), kInk);
  EXPECT_EQ(c.pixel(25, 47), kBg);
  EXPECT_EQ(c.pixel(25, 41), kBg);
}

TEST(Canvas, DrawsIntoOutsideMemory) {
  std::vector<uint32_t> mem(8 * 4 + 8 * 2, 0);  // 8 x 4 pixels with a stride of 12 pixels
  {
    Canvas c(mem.data(), 8, 4, 12 * 4);
    c.fill(Color{0x11, 0x22, 0x33, 255});
    c.fillRect(2, 1, 1, 1, Color{0xaa, 0xbb, 0xcc, 255});
    EXPECT_EQ(c.pixel(2, 1), (Color{0xaa, 0xbb, 0xcc, 255}));
  }
  EXPECT_EQ(mem[0] & 0xffffff, 0x112233u);
  EXPECT_EQ(mem[12 + 2] & 0xffffff, 0xaabbccu);
  EXPECT_EQ(mem[8], 0u);  // padding beyond the width is left alone
}

TEST(Canvas, ReadsBackRgbaAndEncodesPng) {
  Canvas c(7, 5);
  c.fill(kBg);
  c.fillRect(1, 1, 3, 2, kRed);
  std::string rgba = c.rgba();
  ASSERT_EQ(rgba.size(), 7u * 5 * 4);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(rgba.data()) + (y * 7 + x) * 4;
      EXPECT_EQ((Color{p[0], p[1], p[2], p[3]}), c.pixel(x, y)) << x << "," << y;
    }

  std::string png = c.encodePng();
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 7u);
  EXPECT_EQ(be32(20), 5u);
  EXPECT_EQ(png[24], 8);  // bits per channel
  EXPECT_EQ(png[25], 6);  // RGBA

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  image.format = PNG_FORMAT_RGBA;
  std::string decoded(PNG_IMAGE_SIZE(image), '\0');
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr));
  EXPECT_EQ(decoded, rgba);
}

// A frame drawn as a scene is painted only when its drawing differs from the last one
// painted, and the pixels then always match painting the frame directly.
TEST(Canvas, ScenesPaintOnlyWhatChanged) {
  FontSource src = font(fonts::regular());
  Face face(src, 14), bigger(src, 15);
  using Draw = std::function<void(Canvas&)>;
  auto frame = [&](Color box, float x, const std::string& label, const Face& f) -> Draw {
    return [=, &f](Canvas& c) {
      c.fill(kBg);
      c.fillRect(x, 4, 20, 10, box);
      c.fillCircle(50, 20, 6, kInk);
      c.strokeLine(2, 30, 60, 34, 2, kInk);
      c.text(f, 4, 26, label, kInk);
    };
  };
  const Draw first = frame(kRed, 4, "Build 1", face);
  struct Case {
    const char* name;
    Draw next;
    std::function<void(Canvas&)> between;  // done to the canvas between the two scenes
    bool readDuring;
    bool painted;
  } cases[] = {
      {"the same calls", first, nullptr, false, false},
      {"another colour", frame(kInk, 4, "Build 1", face), nullptr, false, true},
      {"another place", frame(kRed, 5, "Build 1", face), nullptr, false, true},
      {"another text", frame(kRed, 4, "Build 2", face), nullptr, false, true},
      {"another face", frame(kRed, 4, "Build 1", bigger), nullptr, false, true},
      {"one call more", [&](Canvas& c) { first(c), c.fillRect(0, 0, 1, 1, kRed); }, nullptr, false, true},
      {"pixels read during it", first, nullptr, true, true},
      {"painted directly in between", first, [](Canvas& c) { c.fillRect(0, 0, 30, 30, kRed); }, false, true},
  };
  for (const Case& t : cases) {
    Canvas c(64, 40), direct(64, 40);
    c.beginScene();
    first(c);
    EXPECT_TRUE(c.endScene()) << t.name << ": a new canvas paints its first scene";
    if (t.between) t.between(c);
    c.beginScene();
    t.next(c);
    if (t.readDuring) {
      EXPECT_EQ(c.pixel(10, 8), kRed) << t.name << ": a read sees what was drawn before it";
    }
    EXPECT_EQ(c.endScene(), t.painted) << t.name;
    t.next(direct);
    EXPECT_EQ(c.rgba(), direct.rgba()) << t.name;
  }
}

// A change repaints around itself: the pixels the changed call covered before and covers
// now, and a pixel or two of rounding around them, never the rest of the frame.
TEST(Canvas, AChangeRepaintsAroundItselfOnly) {
  FontSource src = font(fonts::regular());
  Face face(src, 14);
  struct Frame {
    float boxX = 20.5f;
    std::string label = "Build 1";
    Color dot = kInk;
  };
  auto draw = [&](Canvas& c, const Frame& f) {
    c.fill(kBg);
    c.fillRect(f.boxX, 30, 40, 10, kRed);
    c.text(face, 10, 150, f.label, kInk);
    c.fillCircle(250, 50, 6, f.dot);
  };
  struct Case {
    const char* name;
    Frame next;
    PixelRect within;  // where the repainted pixels must lie; empty: none repainted
  } cases[] = {
      {"nothing", Frame{}, {}},
      {"the box moved by a quarter pixel", Frame{20.75f}, {18, 28, 45, 14}},
      {"the label changed", Frame{20.5f, "Build 2"}, {6, 132, 70, 26}},
      {"the dot recoloured", Frame{20.5f, "Build 1", kRed}, {242, 42, 16, 16}},
  };
  for (const Case& t : cases) {
    Canvas c(320, 200), whole(320, 200);
    c.beginScene();
    draw(c, Frame{});
    ASSERT_TRUE(c.endScene());
    EXPECT_EQ(c.repainted(), (std::vector<PixelRect>{{0, 0, 320, 200}})) << t.name << ": a first scene is whole";
    c.beginScene();
    draw(c, t.next);
    EXPECT_EQ(c.endScene(), !t.within.empty()) << t.name;
    EXPECT_EQ(c.repainted().empty(), t.within.empty()) << t.name;
    for (const PixelRect& r : c.repainted()) {
      EXPECT_GE(r.x, t.within.x) << t.name;
      EXPECT_GE(r.y, t.within.y) << t.name;
      EXPECT_LE(r.x + r.w, t.within.x + t.within.w) << t.name;
      EXPECT_LE(r.y + r.h, t.within.y + t.within.h) << t.name;
    }
    draw(whole, t.next);
    EXPECT_EQ(difference(c, whole), "") << t.name;
  }
}

// Frame after frame drawn as scenes, each a small change of the one before (a shape moved by
// a fraction of a pixel, recoloured, added, left out or drawn in another order, a text
// changed, marked moving or still), shows exactly what painting the frame whole shows:
// whatever was repainted, or mended from what lies beneath moving shapes, or left alone.
TEST(Canvas, ScenesDrawnInPartsEqualWholeFrames) {
  FontSource regular = font(fonts::regular()), mono = font(fonts::mono());
  Face small(regular, 13), big(regular, 28), code(mono, 12);
  const Face* faces[] = {&small, &big, &code};
  const std::vector<std::string> words = {
      "Step 3 of 80:  Compiling part 3", "12m5s so far.", "\u00c5ngstr\u00f6m fa\u00e7ade", "\ufb01nally office",
      "e\u0301te\u0301 \u0301", "\u6f22\u5b57 and \u2713", "WAVE AV Ty", "", "   ", "jpqgy|\u00c5\u00c9_"};
  struct Shape {
    int kind;
    float x, y, w, h;
    Color c;
    size_t word, face;
    bool moving;
  };
  auto paint = [&](Canvas& c, const std::vector<Shape>& shapes) {
    c.fill(kBg);
    for (const Shape& s : shapes) {
      if (s.moving) c.beginMoving();
      switch (s.kind) {
        case 0: c.fillRect(s.x, s.y, s.w, s.h, s.c); break;
        case 1: {  // a rounded box of pieces: two rectangles, four corners, one fill
          const float r = std::min(s.w, s.h) / 4;
          c.addRect(s.x + r, s.y, s.w - 2 * r, s.h);
          c.addRect(s.x, s.y + r, s.w, s.h - 2 * r);
          for (float cx : {s.x + r, s.x + s.w - r})
            for (float cy : {s.y + r, s.y + s.h - r}) c.addCircle(cx, cy, r);
          c.fillAdded(s.c);
          break;
        }
        case 2: c.fillCircle(s.x, s.y, s.w / 3, s.c); break;
        case 3: c.strokeLine(s.x, s.y, s.x + s.w, s.y + s.h, 1 + s.h / 20, s.c); break;
        case 4:  // a rounded box as the drawing kit makes it
          c.addRounded(s.x, s.y, s.w, s.h, s.h / 3);
          c.fillAdded(s.c);
          break;
        default: c.text(*faces[s.face], s.x, s.y, words[s.word], s.c); break;
      }
      if (s.moving) c.endMoving();
    }
  };
  std::mt19937 rng(28);
  auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  auto colour = [&] {
    return Color{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), 255};
  };
  auto shape = [&] {
    return Shape{static_cast<int>(rng() % 6), uni(-20, 300), uni(-10, 210), uni(0, 90), uni(0, 40), colour(),
                 rng() % words.size(), rng() % 3, rng() % 4 == 0};
  };
  std::vector<Shape> shapes(14);
  for (Shape& s : shapes) s = shape();
  Canvas c(320, 200);
  for (int frame = 0; frame < 400; ++frame) {
    const size_t i = rng() % shapes.size();
    const int change = frame == 0 ? -1 : static_cast<int>(rng() % 7);
    switch (change) {
      case 0: shapes[i].x += uni(-3, 3), shapes[i].y += uni(-1, 1); break;
      case 6: shapes[i].moving = !shapes[i].moving; break;
      case 1: shapes[i].c = colour(); break;
      case 2: shapes[i].word = rng() % words.size(), shapes[i].face = rng() % 3; break;
      case 3: shapes.insert(shapes.begin() + static_cast<std::ptrdiff_t>(i), shape()); break;
      case 4:
        if (shapes.size() > 3) shapes.erase(shapes.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      case 5: std::swap(shapes[i], shapes[rng() % shapes.size()]); break;
      default: break;
    }
    c.beginScene();
    paint(c, shapes);
    c.endScene();
    Canvas whole(320, 200);
    paint(whole, shapes);
    ASSERT_EQ(difference(c, whole), "") << "frame " << frame << ", change " << change;
  }
}

// A sweep gliding along a bar, marked moving, repaints where it was and is, not the bar it
// crosses, and every frame equals a whole one: as the bar's fill grows under it, where a mark
// drawn after it lies in its way (there the common way), and at fractional scales.
TEST(Canvas, AMovingSweepRepaintsWhereItWasAndIsOnly) {
  constexpr Color kPanel{40, 44, 56, 255};
  for (float k : {1.0f, 1.5f, 2.0f}) {
    Canvas c(static_cast<int>(300 * k), static_cast<int>(40 * k));
    auto sweepAt = [](int frame, float fill) { return 10 + static_cast<float>(frame % 90) / 90 * fill; };
    auto draw = [&](Canvas& d, int frame, float fill, bool mark) {
      d.fill(kBg);
      d.addRounded(10 * k, 10 * k, 280 * k, 14 * k, 7 * k);
      d.fillAdded(kPanel);
      d.addRounded(10 * k, 10 * k, fill * k, 14 * k, 7 * k);
      d.fillAdded(kRed);
      d.beginMoving();
      d.addRounded(sweepAt(frame, fill) * k, 10 * k, std::min(60.0f, fill) * k, 14 * k, 7 * k);
      d.fillAdded(kInk);
      d.endMoving();
      if (mark) d.fillRect(100 * k, 12 * k, 3 * k, 10 * k, kBg);
    };
    float lastFill = 0;
    bool lastMark = false;
    for (int frame = 0; frame < 240; ++frame) {
      const float fill = 40 + 60 * static_cast<float>(frame / 50);  // grows every 50 frames
      const bool mark = frame / 70 % 2 == 1;
      c.beginScene();
      draw(c, frame, fill, mark);
      c.endScene();
      Canvas whole(c.width(), c.height());
      draw(whole, frame, fill, mark);
      ASSERT_EQ(difference(c, whole), "") << "k " << k << ", frame " << frame;
      // Only the sweep moved, by a step: what was repainted lies around its two places.
      if (frame > 0 && fill == lastFill && mark == lastMark && !mark && frame % 90 != 0) {
        const float from = sweepAt(frame - 1, fill) * k - 2, to = (sweepAt(frame, fill) + 60) * k + 2;
        for (const PixelRect& r : c.repainted())
          EXPECT_TRUE(r.x >= from && r.x + r.w <= to)
              << "k " << k << ", frame " << frame << ": repainted " << r.x << " to " << r.x + r.w;
      }
      lastFill = fill, lastMark = mark;
    }
  }
}

TEST(Fonts, BytesThatAreNoFontAreAnError) {
  for (std::string_view bad : {std::string_view(), std::string_view("not a font at all, just text"),
                               std::string_view("\0\1\0\0\0\0\0\0\0\0\0\0", 12)}) {
    auto src = FontSource::parse(bad);
    ASSERT_FALSE(src.ok());
    EXPECT_NE(src.error().message().find("font: "), std::string::npos) << src.error().message();
  }
  for (std::string_view good : {fonts::regular(), fonts::bold(), fonts::mono()}) EXPECT_TRUE(FontSource::parse(good).ok());
}

TEST(Fonts, FacesMeasureUnhintedAndLinearInSize) {
  FontSource regular = font(fonts::regular());
  FontSource mono = font(fonts::mono());
  Face small(regular, 15), large(regular, 30);
  EXPECT_GT(small.ascent(), 0.8 * 15);
  EXPECT_LT(small.ascent(), 1.3 * 15);
  EXPECT_NEAR(large.ascent(), 2 * small.ascent(), 1e-9);

  const std::string s = "Build my recomp";
  EXPECT_GT(small.advance(s), 0);
  EXPECT_NEAR(large.advance(s), 2 * small.advance(s), 1e-9);
  EXPECT_EQ(small.advance(""), 0);
  EXPECT_LT(small.advance("iiii"), small.advance("WWWW"));

  // A monospaced face gives every character the same advance, multi-byte ones included.
  Face m(mono, 10);
  double one = m.advance("a");
  EXPECT_GT(one, 0);
  EXPECT_NEAR(m.advance("abcdefghij"), 10 * one, 1e-9);
  EXPECT_NEAR(m.advance("äéü"), 3 * one, 1e-9);

  // Broken UTF-8 is shaped, not rejected.
  EXPECT_GT(m.advance(std::string("a\xff" "b")), 0);
}

TEST(Fonts, TextInksWhereItWasMeasured) {
  FontSource bold = font(fonts::bold());
  Face f(bold, 28);
  Canvas c(400, 80);
  c.fill(kBg);
  const float x = 20, baseline = 10 + static_cast<float>(f.ascent());
  const std::string s = "Mossgrove recomps";
  c.text(f, x, baseline, s, kInk);

  Box b = inked(c, kBg);
  ASSERT_FALSE(b.empty());
  double adv = f.advance(s);
  EXPECT_NEAR(b.x0, x, 4);                // "M" starts at the pen, give or take its side bearing
  EXPECT_NEAR(b.x1, x + adv, 6);          // and the last glyph ends near the advance
  EXPECT_GE(b.y0, 10);                    // nothing above the line box
  EXPECT_LE(b.y0, baseline - 0.6 * 28);   // capitals reach well above the baseline
  EXPECT_GE(b.y1, baseline + 3);          // "g" and "p" descend below it

  // Solid stems take the colour itself.
  int exact = 0;
  for (int y = b.y0; y <= b.y1; ++y)
    for (int xx = b.x0; xx <= b.x1; ++xx) exact += c.pixel(xx, y) == kInk;
  EXPECT_GT(exact, 50);

  // Empty text draws nothing, and a face of no size neither, without spoiling the canvas.
  Canvas d(50, 50);
  d.fill(kBg);
  d.text(f, 5, 30, "", kInk);
  Face none(bold, 0);
  EXPECT_EQ(none.advance("abc"), 0);
  d.text(none, 5, 30, "abc", kInk);
  EXPECT_TRUE(inked(d, kBg).empty());
  d.fillRect(0, 0, 10, 10, kRed);
  EXPECT_EQ(d.pixel(5, 5), kRed);
}

// Pieces of a shaped line are measured from the line's shaping only where that gives
// exactly what shaping the piece alone gives.
TEST(Fonts, PiecesOfAShapedLineMeasureAsIfShapedAlone) {
  struct Case {
    std::string_view font;
    std::string text;
    bool anywhere;    // pieces end at every character, not only at spaces
    double minShare;  // of the pieces that must come from the line's shaping
  } cases[] = {
      {fonts::regular(),
       "Tamsel downloads the Tidewater Skies recomp and its tools, then rebuilds the game from your own copy "
       "for the targets you tick. The first build takes 30 to 60 minutes, later builds only a few.",
       false, 0.9},
      {fonts::bold(), "AVATAR Type To Ty, We yo. LT AV WA ff fi ffl Te Vo 'A' \"T\" 7/8", false, 0.9},
      {fonts::bold(), "AVATAR Type, We yo. fi ffl", true, 0},  // kerning pairs cut in two
      {fonts::mono(), "a -> b == c != d www ::: <= >= |> ... --> <!-- ;; 0xFF != 0o77", true, 0},
      {fonts::regular(), "Hello \u0393\u03b5\u03b9\u03ac \u03c3\u03bf\u03c5 \u043c\u0438\u0440 hello 42", false, 0},
      {fonts::regular(), "e\u0301 cafe\u0301 n\u0303o \u0301x", true, 0},
      {fonts::regular(), "\xf0\x9f\x98\x80 ok \xf0\x9f\x98\x80 ab\xff cd \xc3 ef", true, 0},
  };
  for (const auto& c : cases) {
    FontSource src = font(c.font);
    Face f(src, 15);
    ShapedLine line = f.shapeLine(c.text);
    std::vector<size_t> starts{0}, ends;
    for (size_t i = 0; i < c.text.size(); ++i) {
      if (c.anywhere && i > 0) starts.push_back(i), ends.push_back(i);
      if (!c.anywhere && c.text[i] == ' ') ends.push_back(i), starts.push_back(i + 1);
    }
    ends.push_back(c.text.size());
    int known = 0, all = 0;
    for (size_t b : starts)
      for (size_t e : ends) {
        if (e <= b) continue;
        ++all;
        std::string_view piece(c.text.data() + b, e - b);
        if (auto adv = line.advance(b, e)) {
          ++known;
          EXPECT_EQ(*adv, f.advance(piece)) << "[" << piece << "] of " << c.text;
        }
      }
    EXPECT_GE(known, c.minShare * all) << c.text;
  }

  FontSource src = font(fonts::regular());
  Face f(src, 15);
  ShapedLine line = f.shapeLine("e\u0301 x Hello \u0393\u03b5\u03b9\u03ac");
  EXPECT_FALSE(line.advance(1, 3));   // inside "é"
  EXPECT_FALSE(line.advance(0, 99));  // out of range
  EXPECT_FALSE(line.advance(3, 2));
  EXPECT_TRUE(line.advance(4, 11));   // "x Hello" is shaped as Latin either way
  EXPECT_FALSE(line.advance(12, 20)); // alone, the Greek word would be shaped as Greek
  // The empty piece at the very end measures nothing, without reading past the line's glyphs
  // (found by fuzzing; 64 glyphs put the bit after the last one in a word of its own, where
  // AddressSanitizer sees the read).
  const std::string x64(64, 'x');
  ShapedLine xs = f.shapeLine(x64);
  EXPECT_EQ(xs.advance(x64.size(), x64.size()).value_or(0), 0);
  // A line that starts with a lone mark: a letter anywhere later changes the mark's advance,
  // so a piece holding the mark is measured alone (found by fuzzing).
  FontSource mono = font(fonts::mono());
  Face m(mono, 15);
  const std::string marked = "\u05B9" "8 N";
  ShapedLine ml = m.shapeLine(marked);
  EXPECT_FALSE(ml.advance(0, 3));
  EXPECT_EQ(m.shapeLine("a8 N").advance(0, 2).value_or(-1), m.advance("a8"));  // a letter first is fine
}

}  // namespace
}  // namespace tamsel::ui
