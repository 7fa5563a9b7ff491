/*
 * Turns a Plural-Forms header into an expression tree, then evaluates it for a count.
 * PluralRule::parse cuts out the two values with field and has PluralParser append nodes to the
 * rule; nodes link to their operands by index, not by pointer, so the links survive the vector's
 * growth and the rule's copying. Later, form walks the tree from root_ through eval. While
 * parsing, a negative index stands for failure and passes up through each caller to parse, which
 * turns it into an error.
 */
#include "lang/plural.h"

#include <cctype>
#include <string>

namespace tamsel::lang {

// A recursive-descent parser over the grammar of gettext's plural expressions, with C's
// precedence: ?: below ||, &&, == !=, < > <= >=, + -, * / %, and unary !.
class PluralParser {
 public:
  PluralParser(std::string_view text, PluralRule& rule) : s_(text), rule_(rule) {}

  int parseAll() {
    int n = conditional();
    skip();
    if (n >= 0 && pos_ != s_.size()) return fail("unexpected \"" + std::string(s_.substr(pos_, 8)) + "\"");
    return n;
  }
  const std::string& error() const { return error_; }

 private:
  using Op = PluralRule::Node::Op;
  // Catalogs come with the program, but a deep expression must not exhaust the stack either.
  static constexpr int kMaxDepth = 64;

  // Returns -1 in place of a node index, so callers can return its result directly. The first
  // message is kept, being the one nearest the cause.
  int fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return -1;
  }
  void skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  // On a mismatch just the spaces are consumed, so the caller can go on to try another token.
  bool take(std::string_view token) {
    skip();
    if (s_.substr(pos_, token.size()) != token) return false;
    // "!" alone must not take the start of "!=".
    if (token == "!" && pos_ + 1 < s_.size() && s_[pos_ + 1] == '=') return false;
    pos_ += token.size();
    return true;
  }
  // Operands are parsed before their operator, so a, b and c refer to nodes already in the table,
  // and the last node added is the root.
  int node(Op op, int a = -1, int b = -1, int c = -1, uint64_t value = 0) {
    rule_.nodes_.push_back({op, value, a, b, c});
    return static_cast<int>(rule_.nodes_.size()) - 1;
  }
  // Counts nesting while a call is active, early returns included. Each pair of parentheses adds
  // two, one in unary and one in conditional: 31 pairs around n reach 64 and pass, 32 fail.
  struct Deeper {
    explicit Deeper(int& d) : d_(d) { ++d_; }
    ~Deeper() { --d_; }
    int& d_;
  };

  int conditional() {
    Deeper deeper(depth_);
    if (depth_ > kMaxDepth) return fail("the expression is nested too deeply");
    int test = binary(0);
    if (test < 0 || !take("?")) return test;
    // Each branch is a whole conditional, so chains group to the right: a ? 0 : b ? 1 : 2 reads as
    // a ? 0 : (b ? 1 : 2).
    int yes = conditional();
    if (yes < 0) return -1;
    if (!take(":")) return fail("\":\" expected");
    int no = conditional();
    if (no < 0) return -1;
    return node(Op::cond, test, yes, no);
  }

  // Binary operators by level, lowest first.
  int binary(size_t level) {
    struct Token {
      std::string_view text;
      Op op;
    };
    // "<=" before "<": the longer token is tried first.
    static const std::vector<std::vector<Token>> levels = {
        {{"||", Op::lor}},
        {{"&&", Op::land}},
        {{"==", Op::eq}, {"!=", Op::ne}},
        {{"<=", Op::le}, {">=", Op::ge}, {"<", Op::lt}, {">", Op::gt}},
        {{"+", Op::add}, {"-", Op::sub}},
        {{"*", Op::mul}, {"/", Op::div}, {"%", Op::mod}},
    };
    if (level == levels.size()) return unary();
    int left = binary(level + 1);
    // Folding each result into left makes operators of one level group to the left: 9-3-2 becomes
    // (9-3)-2, which is 4. A failed right side makes left negative and ends the loop.
    while (left >= 0) {
      bool matched = false;
      for (const auto& [token, op] : levels[level]) {
        if (take(token)) {
          int right = binary(level + 1);
          left = right < 0 ? -1 : node(op, left, right);
          matched = true;
          break;
        }
      }
      if (!matched) break;
    }
    return left;
  }

  int unary() {
    Deeper deeper(depth_);
    if (depth_ > kMaxDepth) return fail("the expression is nested too deeply");
    if (take("!")) {
      int a = unary();
      return a < 0 ? -1 : node(Op::neg, a);
    }
    skip();
    if (take("(")) {
      int inner = conditional();
      if (inner < 0) return -1;
      if (!take(")")) return fail("\")\" expected");
      return inner;
    }
    if (pos_ < s_.size() && s_[pos_] == 'n') {
      // One character is taken: in "nn" the second is left over, and parseAll refuses it.
      ++pos_;
      return node(Op::var);
    }
    if (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
      uint64_t v = 0;
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
        // Checked before the multiplication, so v * 10 plus a digit of up to 9 still fits in 64
        // bits.
        if (v > (UINT64_MAX - 9) / 10) return fail("a number too large");
        v = v * 10 + static_cast<uint64_t>(s_[pos_++] - '0');
      }
      return node(Op::num, -1, -1, -1, v);
    }
    return pos_ < s_.size() ? fail("unexpected \"" + std::string(s_.substr(pos_, 8)) + "\"")
                            : fail("the expression ends too soon");
  }

  std::string_view s_;
  size_t pos_ = 0;
  int depth_ = 0;
  PluralRule& rule_;
  std::string error_;
};

PluralRule::PluralRule() {
  // n != 1
  nodes_ = {{Node::var}, {Node::num, 1}, {Node::ne, 0, 0, 1}};
  root_ = 2;
}

namespace {

// The value after "key=" up to the next ";" (or the end), spaces trimmed; npos when absent.
std::string_view field(std::string_view header, std::string_view key) {
  size_t at = 0;
  while ((at = header.find(key, at)) != std::string_view::npos) {
    // A key must start the header or follow a ";" or a space: searching "nplurals=2; plural=n" for
    // "plural" first hits inside "nplurals", after an "n", and moves on.
    const bool starts = at == 0 || header[at - 1] == ';' || std::isspace(static_cast<unsigned char>(header[at - 1]));
    size_t eq = at + key.size();
    while (eq < header.size() && header[eq] == ' ') ++eq;
    if (starts && eq < header.size() && header[eq] == '=') {
      size_t end = header.find(';', eq + 1);
      std::string_view v = header.substr(eq + 1, end == std::string_view::npos ? std::string_view::npos : end - eq - 1);
      while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
      while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
      return v;
    }
    at += key.size();
  }
  return {};
}

}  // namespace

Result<PluralRule> PluralRule::parse(std::string_view header) {
  const std::string_view count = field(header, "nplurals");
  const std::string_view expr = field(header, "plural");
  if (count.empty() || expr.empty()) return Error("lang: Plural-Forms needs nplurals=N; plural=EXPRESSION;");
  int forms = 0;
  for (char ch : count) {
    // The limit is tested before each digit is added, so forms cannot pass 1009 and the int cannot
    // overflow.
    if (!std::isdigit(static_cast<unsigned char>(ch)) || forms > 100)
      return Error("lang: nplurals is not a small number: \"" + std::string(count) + "\"");
    forms = forms * 10 + (ch - '0');
  }
  if (forms < 1) return Error("lang: nplurals must be at least 1");

  PluralRule rule;
  // The constructor filled in the English rule; its nodes go, so that the table holds this
  // expression alone.
  rule.nodes_.clear();
  rule.forms_ = forms;
  PluralParser parser(expr, rule);
  rule.root_ = parser.parseAll();
  if (rule.root_ < 0) return Error("lang: the plural expression \"" + std::string(expr) + "\": " + parser.error());
  return rule;
}

uint64_t PluralRule::eval(int i, uint64_t n, bool& ok) const {
  const Node& x = nodes_[static_cast<size_t>(i)];
  // Operands are evaluated on demand, so &&, || and ?: skip what C skips: n==0 ? 0 : 10/n does not
  // divide when n is 0.
  auto A = [&] { return eval(x.a, n, ok); };
  auto B = [&] { return eval(x.b, n, ok); };
  switch (x.op) {
    case Node::num: return x.value;
    case Node::var: return n;
    case Node::neg: return A() == 0;
    case Node::mul: return A() * B();
    case Node::div:
    case Node::mod: {
      const uint64_t a = A(), b = B();
      if (b == 0) {
        // Stays false for the rest of the evaluation, so form ignores whatever number comes out.
        ok = false;
        return 0;
      }
      return x.op == Node::div ? a / b : a % b;
    }
    case Node::add: return A() + B();
    // Unsigned, so it wraps as in C: n-2 for n=1 is 2^64-1, and n-2<5 is then false.
    case Node::sub: return A() - B();
    case Node::lt: return A() < B();
    case Node::gt: return A() > B();
    case Node::le: return A() <= B();
    case Node::ge: return A() >= B();
    case Node::eq: return A() == B();
    case Node::ne: return A() != B();
    case Node::land: return A() != 0 && B() != 0;
    case Node::lor: return A() != 0 || B() != 0;
    case Node::cond: return A() != 0 ? B() : eval(x.c, n, ok);
  }
  return 0;
}

int PluralRule::form(uint64_t n) const {
  bool ok = true;
  const uint64_t f = eval(root_, n, ok);
  // Compared unsigned, before narrowing to int, so wrapped and huge results land here too:
  // plural=n with two forms gives form 1 for n=5.
  if (!ok || f >= static_cast<uint64_t>(forms_)) return forms_ - 1;
  return static_cast<int>(f);
}

}  // namespace tamsel::lang
