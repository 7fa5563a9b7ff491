// A catalog's plural rule: the C expression of its Plural-Forms header ("nplurals=3;
// plural=(n%10==1 && n%100!=11 ? 0 : ...);"), parsed once and evaluated for each count.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tamsel::lang {

class PluralRule {
 public:
  // English's rule: "one" for 1, "other" for everything else.
  PluralRule();
  // Parses a Plural-Forms header value; an error names what is wrong with it.
  static Result<PluralRule> parse(std::string_view header);

  int forms() const { return forms_; }
  // The form for count n, always within 0 .. forms() - 1 (a rule that answers past its own
  // count, or divides by zero, gets the last form).
  int form(uint64_t n) const;

 private:
  struct Node {
    enum Op : uint8_t { num, var, neg, mul, div, mod, add, sub, lt, gt, le, ge, eq, ne, land, lor, cond } op;
    uint64_t value = 0;        // num
    int a = -1, b = -1, c = -1;  // operands, as indices into nodes_
  };
  friend class PluralParser;
  uint64_t eval(int node, uint64_t n, bool& ok) const;

  int forms_ = 2;
  std::vector<Node> nodes_;
  int root_ = -1;
};

}  // namespace tamsel::lang
