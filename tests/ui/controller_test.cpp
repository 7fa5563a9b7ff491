// A whole build with a game controller only, in a real window (a private Xvfb without a
// display): SDL's virtual joystick stands in for the controller, and the test moves its
// d-pad, left stick and buttons from one tick to the next, from the start screen to Play.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

#include "support/build_fixture.h"
#include "ui/window.h"

namespace tamsel {
namespace {

using namespace std::chrono_literals;

// One controller input: held for one tick, released the next, once `ready` holds.
struct Input {
  std::function<bool()> ready;
  int button = -1;  // an SDL_GameControllerButton, or
  int axis = -1;    // an SDL_GameControllerAxis pushed all the way
};

// The record's loop, with the test's controller moved before each update.
struct Driven : ui::Frames {
  App& app;
  AppFrames frames{app};
  std::deque<Input> script;
  SDL_Joystick* pad = nullptr;
  int held = -1, heldAxis = -1;
  int64_t ticks = 0, limit = 30 * 20, after = 0;

  explicit Driven(App& a) : app(a) {}
  std::pair<int, int> Layout(int w, int h) override { return frames.Layout(w, h); }
  void Draw(Canvas& c) override { app.Draw(c); }
  bool Update() override {
    if (++ticks == 3) attach();  // the engine starts its controllers after the first frame
    if (pad) move();
    // Ends a few ticks after the last input was let go, so that it has been acted on.
    if (script.empty() && held < 0 && heldAxis < 0) ++after;
    return frames.Update() || after > 5 || ticks > limit;
  }
  void attach() {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = "test pad";
    int index = SDL_JoystickAttachVirtualEx(&d);
    if (index >= 0) pad = SDL_JoystickOpen(index);
  }
  void move() {
    if (held >= 0 || heldAxis >= 0) {  // release what the last tick pressed
      if (held >= 0) SDL_JoystickSetVirtualButton(pad, held, 0);
      if (heldAxis >= 0) SDL_JoystickSetVirtualAxis(pad, heldAxis, 0);
      held = heldAxis = -1;
      return;
    }
    // Nothing before the engine has opened the controller: it looks for new ones only now
    // and then while nothing else happens, and a virtual button let go before SDL reads it
    // was never pressed.
    if (!SDL_GameControllerFromInstanceID(SDL_JoystickInstanceID(pad))) return;
    if (script.empty() || !script.front().ready()) return;
    Input in = script.front();
    script.pop_front();
    if (in.button >= 0) SDL_JoystickSetVirtualButton(pad, held = in.button, 1);
    if (in.axis >= 0) SDL_JoystickSetVirtualAxis(pad, heldAxis = in.axis, SDL_JOYSTICK_AXIS_MAX);
  }
};

class Controller : public testing::BuildFixture {};

TEST_F(Controller, AWholeBuildFromTheStartScreenToPlay) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (CTest runs this under a private Xvfb)";
  // The launch file the setup leaves marks that Play ran it.
  serveProject("echo '[1/1] Building'\nprintf 'echo played > played.txt\\n' > 'Demo (recomp).sh'\nexit 0\n");
  auto made = ui::openWindow();
  ASSERT_TRUE(made.ok()) << made.error().message();
  ui::Engine& engine = **made;
  app().engine = &engine;
  engine.setSize(LW, LH);
  engine.setTicksPerSecond(30);

  Driven game(app());
  auto on = [&](screen s) { return [this, s] { return app().scr == s; }; };
  const auto& A = SDL_CONTROLLER_BUTTON_A;
  game.script = {
      {on(scStart), SDL_CONTROLLER_BUTTON_DPAD_DOWN},  // the first push shows the focus: Choose folder
      {on(scStart), SDL_CONTROLLER_BUTTON_DPAD_DOWN},  // Change…
      {on(scStart), -1, SDL_CONTROLLER_AXIS_LEFTY},    // the stick: Choose what to build
      {on(scStart), A},
      {on(scChoose), SDL_CONTROLLER_BUTTON_B},         // back, and in again
      {on(scStart), A},
      {on(scChoose), SDL_CONTROLLER_BUTTON_DPAD_RIGHT},  // no region where the focus was: the first tile
      {on(scChoose), A},                                 // ticked
      {on(scChoose), SDL_CONTROLLER_BUTTON_DPAD_DOWN},   // Back
      {on(scChoose), -1, SDL_CONTROLLER_AXIS_LEFTX},     // Select none
      {on(scChoose), SDL_CONTROLLER_BUTTON_DPAD_RIGHT},  // Build 1
      {on(scChoose), A},
      {on(scDone), SDL_CONTROLLER_BUTTON_DPAD_UP},  // the first push: Play, the first region
      {on(scDone), A},
  };
  ASSERT_TRUE(engine.run(game).ok());
  EXPECT_NE(game.pad, nullptr) << SDL_GetError();
  EXPECT_TRUE(game.script.empty()) << game.script.size() << " inputs left; on screen " << app().scr;
  EXPECT_EQ(app().st.Picked, (std::vector<std::string>{"alpha"}));
  EXPECT_TRUE(fx.stepUntil([&] { return testing::slurp(app().repoDir() + "/played.txt") == "played\n"; }))
      << "Play did not run the launch file";
  if (game.pad) SDL_JoystickClose(game.pad);
  app().engine = &fx.engine();
}

}  // namespace
}  // namespace tamsel
