// TEMPORARY scaffold while the drawing kit is written; deleted when kit.cpp and header.cpp land.
#include "app/app.h"
namespace tamsel {
Color lighten(Color c, int) { return c; }
ui::Face& App::face(double, int) { static ui::Face* f = nullptr; return *f; }
void App::text(Canvas&, const std::string&, double, double, double, int, Color) {}
double App::width(const std::string&, double, int) { return 0; }
// The text comes back as a single line whatever the width; an empty string still gives one empty
// line, so the result is never empty.
std::vector<std::string> App::wrap(const std::string& s, double, int, double) { return {s}; }
std::string App::fit(const std::string& s, double, int, double) { return s; }
void App::rect(Canvas&, double, double, double, double, Color) {}
void App::round(Canvas&, double, double, double, double, double, Color) {}
void App::dot(Canvas&, double, double, Color) {}
// The action is dropped, not added to nextHits, so a press finds nothing to run.
void App::button(Canvas&, double, double, double, double, const std::string&, bool, bool, action) {}
void App::card(Canvas&, double, double, const std::string&) {}
// Update dereferences this list on a press, so it must not be null; a new one leaves the list
// Update still holds untouched.
void App::Draw(Canvas&) { nextHits = std::make_shared<std::vector<hit>>(); hover = false; }
}  // namespace tamsel
