/*
 * Compiles a text expression into a tree of nodes that evaluates to a double for an object passed
 * as a void pointer. The lexer holds one token of lookahead, and the recursive-descent parser has
 * one method per precedence level, from "or" down to single values. Builders fold constant
 * operands while the tree grows, so a fully constant expression ends as a single node. Names are
 * handed to the caller's resolver, which supplies the leaf nodes. Parse errors travel as an
 * internal exception until the entry point turns them into a framework exception with a character
 * position.
 */
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "framework/interface/Exception.h"
#include "physics/interface/expr/Node.h"

namespace pellix::expr {
namespace {

// Why a text does not parse, and where (a character offset; npos: at the
// token the parser stopped on).
class ParseFailure : public std::runtime_error {
public:
  // Without an explicit position, the entry point reports the token the lexer currently stands on.
  explicit ParseFailure(std::string const& why, std::size_t at = std::string::npos)
      : std::runtime_error(why), position(at) {}
  std::size_t position;
};

// ---- nodes -----------------------------------------------------------------

class Constant final : public Node {
public:
  explicit Constant(double v) : value_(v) {}
  double eval(void const*) const override { return value_; }
  double value() const { return value_; }

private:
  double value_;
};

// The operation is a type rather than a stored function pointer, so evaluating it adds no indirect
// call beyond the one to the argument.
template <class Op>
class Unary final : public Node {
public:
  explicit Unary(NodePtr arg) : arg_(std::move(arg)) {}
  double eval(void const* obj) const override { return Op{}(arg_->eval(obj)); }

private:
  NodePtr arg_;
};

template <class Op>
class Binary final : public Node {
public:
  Binary(NodePtr lhs, NodePtr rhs) : lhs_(std::move(lhs)), rhs_(std::move(rhs)) {}
  double eval(void const* obj) const override { return Op{}(lhs_->eval(obj), rhs_->eval(obj)); }

private:
  NodePtr lhs_, rhs_;
};

// The common "accessor <op> number" shape, one virtual call fewer.
template <class Op>
class BinaryConstRight final : public Node {
public:
  BinaryConstRight(NodePtr lhs, double rhs) : lhs_(std::move(lhs)), rhs_(rhs) {}
  double eval(void const* obj) const override { return Op{}(lhs_->eval(obj), rhs_); }

private:
  NodePtr lhs_;
  double rhs_;
};

// "a && b && c" as one node: a loop instead of a chain of nested calls.
template <bool IsAnd>
class Logical final : public Node {
public:
  explicit Logical(std::vector<NodePtr> terms) : terms_(std::move(terms)) {}
  // For "and" the first zero term decides and gives 0; for "or" the first nonzero term decides and
  // gives 1. The result is exactly 0 or 1, whatever the terms' own values, and a NaN term counts
  // as true because it differs from 0.
  double eval(void const* obj) const override {
    for (auto const& t : terms_)
      if ((t->eval(obj) != 0) != IsAnd) return IsAnd ? 0.0 : 1.0;  // short-circuit
    return IsAnd ? 1.0 : 0.0;
  }

private:
  std::vector<NodePtr> terms_;
};

struct Negate {
  double operator()(double a) const { return -a; }
};
struct LogicalNot {
  double operator()(double a) const { return a == 0 ? 1.0 : 0.0; }
};
struct Abs {
  double operator()(double a) const { return std::fabs(a); }
};
struct Sqrt {
  double operator()(double a) const { return std::sqrt(a); }
};
struct Log {
  double operator()(double a) const { return std::log(a); }
};
struct Exp {
  double operator()(double a) const { return std::exp(a); }
};
struct Cos {
  double operator()(double a) const { return std::cos(a); }
};
struct Sin {
  double operator()(double a) const { return std::sin(a); }
};
struct Plus {
  double operator()(double a, double b) const { return a + b; }
};
struct Minus {
  double operator()(double a, double b) const { return a - b; }
};
struct Times {
  double operator()(double a, double b) const { return a * b; }
};
struct Divide {
  double operator()(double a, double b) const { return a / b; }
};
struct Pow {
  double operator()(double a, double b) const { return std::pow(a, b); }
};
// With std::fmin, as with std::fmax below, a NaN operand is ignored when the other is a number.
struct Min {
  double operator()(double a, double b) const { return std::fmin(a, b); }
};
struct Max {
  double operator()(double a, double b) const { return std::fmax(a, b); }
};
struct Less {
  double operator()(double a, double b) const { return a < b; }
};
struct LessEqual {
  double operator()(double a, double b) const { return a <= b; }
};
struct Greater {
  double operator()(double a, double b) const { return a > b; }
};
struct GreaterEqual {
  double operator()(double a, double b) const { return a >= b; }
};
struct Equal {
  double operator()(double a, double b) const { return a == b; }
};
struct NotEqual {
  double operator()(double a, double b) const { return a != b; }
};

// The result points into the node `n` owns and is null for other kinds of node; it must not be
// used after that node is gone.
Constant const* asConstant(NodePtr const& n) { return dynamic_cast<Constant const*>(n.get()); }

// Builders fold constant sub-trees so that "2.4 * 2" costs nothing per object.
template <class Op>
NodePtr makeUnary(NodePtr arg) {
  if (auto c = asConstant(arg)) return std::make_unique<Constant>(Op{}(c->value()));
  return std::make_unique<Unary<Op>>(std::move(arg));
}

template <class Op>
NodePtr makeBinary(NodePtr lhs, NodePtr rhs) {
  // Both pointers borrow from the arguments, so values have to be read while lhs and rhs still own
  // their nodes. In the constant-right case rhs is not moved; its value is copied into the new
  // node.
  auto lc = asConstant(lhs);
  auto rc = asConstant(rhs);
  if (lc && rc) return std::make_unique<Constant>(Op{}(lc->value(), rc->value()));
  if (rc) return std::make_unique<BinaryConstRight<Op>>(std::move(lhs), rc->value());
  return std::make_unique<Binary<Op>>(std::move(lhs), std::move(rhs));
}

using UnaryBuilder = NodePtr (*)(NodePtr);
using BinaryBuilder = NodePtr (*)(NodePtr, NodePtr);

// Each table entry sets one of the two builders and leaves the other null; the parser takes the
// number of arguments from which one is set.
struct FunctionEntry {
  std::string_view name;
  UnaryBuilder unary;
  BinaryBuilder binary;
};

constexpr FunctionEntry kFunctions[] = {
    {"abs", makeUnary<Abs>, nullptr},  {"sqrt", makeUnary<Sqrt>, nullptr}, {"log", makeUnary<Log>, nullptr},
    {"exp", makeUnary<Exp>, nullptr},  {"cos", makeUnary<Cos>, nullptr},   {"sin", makeUnary<Sin>, nullptr},
    {"pow", nullptr, makeBinary<Pow>}, {"min", nullptr, makeBinary<Min>},  {"max", nullptr, makeBinary<Max>},
};

FunctionEntry const* findFunction(std::string_view name) {
  for (auto const& f : kFunctions)
    if (f.name == name) return &f;
  return nullptr;
}

// ---- tokens ----------------------------------------------------------------

enum class Tok { End, Number, String, Name, LParen, RParen, Comma, Dot, Op };

struct Token {
  Tok kind = Tok::End;
  // A view into the source text, without the quotes for a string; left empty for the end token.
  std::string_view text;
  double number = 0;
};

class Lexer {
public:
  // The first token is read here, so constructing a lexer can already throw ParseFailure.
  explicit Lexer(std::string_view text) : text_(text) { advance(); }

  Token const& peek() const { return current_; }
  // Where `token` (one of this text's) starts; the end for the end token.
  std::size_t offsetOf(Token const& token) const {
    // The end token's text does not point into the source, so its offset cannot come from pointer
    // subtraction.
    return token.kind == Tok::End ? text_.size() : static_cast<std::size_t>(token.text.data() - text_.data());
  }
  // Where the lexer stands: the start of the current token.
  std::size_t position() const { return offsetOf(current_); }
  Token take() {
    Token t = current_;
    advance();
    return t;
  }
  // Consumes the token only on a match; an empty `text` accepts whatever token has that kind.
  bool takeIf(Tok kind, std::string_view text = {}) {
    if (current_.kind != kind || (!text.empty() && current_.text != text)) return false;
    advance();
    return true;
  }
  void expect(Tok kind, std::string_view text) {
    if (!takeIf(kind, text)) throw ParseFailure("expected " + std::string(text));
  }

private:
  void advance() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    // Resetting first leaves an end token in place when only blanks remain, so reading past the
    // end keeps giving End.
    current_ = Token{};
    if (pos_ >= text_.size()) return;
    char const c = text_[pos_];
    std::size_t const start = pos_;
    // A '.' starts a number only when a digit follows, as in ".5"; otherwise it is the dot of an
    // accessor chain. Signs are never part of the number: "-2" is an operator and a number, folded
    // later.
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && pos_ + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
      auto [end, ec] = std::from_chars(text_.data() + pos_, text_.data() + text_.size(), current_.number);
      if (ec != std::errc()) throw ParseFailure("bad number", start);
      pos_ = static_cast<std::size_t>(end - text_.data());
      // Rejects "20GeV" as a whole instead of splitting it into 20 and a name.
      if (pos_ < text_.size() && (std::isalpha(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
        throw ParseFailure("bad number", start);
      current_.kind = Tok::Number;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
        ++pos_;
      current_.kind = Tok::Name;
    } else if (c == '"' || c == '\'') {
      // There is no escape character: a string runs to the next quote of the same kind, and the
      // other kind may appear inside.
      std::size_t const close = text_.find(c, pos_ + 1);
      if (close == std::string_view::npos) throw ParseFailure("unterminated string", start);
      current_.kind = Tok::String;
      current_.text = text_.substr(pos_ + 1, close - pos_ - 1);
      pos_ = close + 1;
      // Returns early because the assignment at the end of the function would put the quotes back
      // into the text.
      return;
    } else if (c == '(' || c == ')' || c == ',' || c == '.') {
      ++pos_;
      current_.kind = c == '(' ? Tok::LParen : c == ')' ? Tok::RParen : c == ',' ? Tok::Comma : Tok::Dot;
    } else {
      static constexpr std::string_view twoChar[] = {"&&", "||", "<=", ">=", "==", "!="};
      std::string_view const rest = text_.substr(pos_);
      std::size_t len = 0;
      // Two-character operators are tried first, or "<=" would be read as "<" followed by a stray
      // "=". A lone '&', '|' or '=' is in neither list and is an error.
      for (auto op : twoChar)
        if (rest.starts_with(op)) len = 2;
      if (len == 0 && std::string_view("+-*/<>!").find(c) != std::string_view::npos) len = 1;
      if (len == 0) throw ParseFailure(std::string("unexpected character ") + c, start);
      pos_ += len;
      current_.kind = Tok::Op;
    }
    current_.text = text_.substr(start, pos_ - start);
  }

  // Tokens are views into this text, so it must outlive both the lexer and the tokens taken from
  // it.
  std::string_view text_;
  std::size_t pos_ = 0;
  Token current_;
};

// ---- grammar ---------------------------------------------------------------
//   or      := and { ("||" | "or") and }
//   and     := not { ("&&" | "and") not }
//   not     := ("!" | "not") not | compare
//   compare := sum [ ("<" | "<=" | ">" | ">=" | "==" | "!=") sum ]
//   sum     := product { ("+" | "-") product }
//   product := unary { ("*" | "/") unary }
//   unary   := ("-" | "+") unary | primary
//   primary := number | "true" | "false" | "(" or ")" | function "(" or {"," or} ")"
//            | name ["(" [arg {"," arg}] ")"] { "." name ["(" ... ")"] }
// "!" applies to a whole comparison: "!pt > 20" means "not (pt > 20)".

class Parser {
public:
  Parser(std::string_view text, NameResolver const& names) : lex_(text), names_(names) {}

  std::size_t position() const { return lex_.position(); }

  NodePtr parseAll() {
    NodePtr n = parseOr();
    // Parsing stops at the first token that cannot continue the expression; in "pt > 20 30" that
    // is the 30, which would otherwise be dropped silently.
    if (lex_.peek().kind != Tok::End) throw ParseFailure("trailing text");
    return n;
  }

private:
  // Keywords are ordinary name tokens matched whole, so "order" is not taken for "or".
  bool takeKeyword(std::string_view word) { return lex_.takeIf(Tok::Name, word); }

  // Terms are gathered in a flat list, so "a || b || c" becomes one node with three terms.
  NodePtr parseOr() {
    std::vector<NodePtr> terms;
    terms.push_back(parseAnd());
    while (lex_.takeIf(Tok::Op, "||") || takeKeyword("or")) terms.push_back(parseAnd());
    return logical<false>(std::move(terms));
  }

  NodePtr parseAnd() {
    std::vector<NodePtr> terms;
    terms.push_back(parseNot());
    while (lex_.takeIf(Tok::Op, "&&") || takeKeyword("and")) terms.push_back(parseNot());
    return logical<true>(std::move(terms));
  }

  // Folds constant terms: true && x == x, false && x == false (and the
  // mirror for ||); a lone term keeps its value unless it was combined.
  template <bool IsAnd>
  static NodePtr logical(std::vector<NodePtr> terms) {
    if (terms.size() == 1) return std::move(terms.front());
    std::vector<NodePtr> kept;
    for (auto& t : terms) {
      if (auto c = asConstant(t)) {
        // A constant that decides the result replaces the whole node, including the terms already
        // kept; one that cannot decide it is dropped.
        if ((c->value() != 0) != IsAnd) return std::make_unique<Constant>(IsAnd ? 0.0 : 1.0);
        continue;
      }
      kept.push_back(std::move(t));
    }
    if (kept.empty()) return std::make_unique<Constant>(IsAnd ? 1.0 : 0.0);
    // Negating twice turns the value into 0 or 1, as the combined node would: "true && pt" gives 1
    // for pt = 35, not 35.
    if (kept.size() == 1) return makeUnary<LogicalNot>(makeUnary<LogicalNot>(std::move(kept.front())));
    return std::make_unique<Logical<IsAnd>>(std::move(kept));
  }

  // Negation is accepted only at this level, so "2 * !x" fails at the "!", while "2 * (!x)"
  // parses.
  NodePtr parseNot() {
    if (lex_.takeIf(Tok::Op, "!") || takeKeyword("not")) return makeUnary<LogicalNot>(parseNot());
    return parseCompare();
  }

  NodePtr parseCompare() {
    NodePtr lhs = parseSum();
    Token const& t = lex_.peek();
    if (t.kind != Tok::Op) return lhs;
    // `t` refers to the lexer's current token and changes once the operator is taken; this view
    // points into the source text and stays valid.
    std::string_view const op = t.text;
    BinaryBuilder build = op == "<"    ? makeBinary<Less>
                          : op == "<=" ? makeBinary<LessEqual>
                          : op == ">"  ? makeBinary<Greater>
                          : op == ">=" ? makeBinary<GreaterEqual>
                          : op == "==" ? makeBinary<Equal>
                          : op == "!=" ? makeBinary<NotEqual>
                                       : nullptr;
    // Other operators, such as "&&", are left unread for the callers above.
    if (!build) return lhs;
    lex_.take();
    // Only one comparison is read per level: in "1 < x < 3" the second "<" is left over and ends
    // in a parse error.
    NodePtr rhs = parseSum();
    // Put a constant on the right so the cheaper node applies: "20 < pt" is "pt > 20".
    if (asConstant(lhs) && !asConstant(rhs)) {
      BinaryBuilder mirrored = op == "<"    ? makeBinary<Greater>
                               : op == "<=" ? makeBinary<GreaterEqual>
                               : op == ">"  ? makeBinary<Less>
                               : op == ">=" ? makeBinary<LessEqual>
                                            : build;
      return mirrored(std::move(rhs), std::move(lhs));
    }
    return build(std::move(lhs), std::move(rhs));
  }

  // Building onto lhs in a loop makes the operators left-associative: "10 - 4 - 3" is (10 - 4) - 3
  // = 3.
  NodePtr parseSum() {
    NodePtr lhs = parseProduct();
    for (;;) {
      if (lex_.takeIf(Tok::Op, "+"))
        lhs = makeBinary<Plus>(std::move(lhs), parseProduct());
      else if (lex_.takeIf(Tok::Op, "-"))
        lhs = makeBinary<Minus>(std::move(lhs), parseProduct());
      else
        return lhs;
    }
  }

  // Folding follows the same left-to-right order: "2 * 3 * x" becomes 6 * x, but "x * 2 * 3" keeps
  // two multiplications.
  NodePtr parseProduct() {
    NodePtr lhs = parseUnary();
    for (;;) {
      if (lex_.takeIf(Tok::Op, "*"))
        lhs = makeBinary<Times>(std::move(lhs), parseUnary());
      else if (lex_.takeIf(Tok::Op, "/"))
        lhs = makeBinary<Divide>(std::move(lhs), parseUnary());
      else
        return lhs;
    }
  }

  // Signs bind tighter than "*" and may repeat; a "+" adds no node.
  NodePtr parseUnary() {
    if (lex_.takeIf(Tok::Op, "-")) return makeUnary<Negate>(parseUnary());
    if (lex_.takeIf(Tok::Op, "+")) return parseUnary();
    return parsePrimary();
  }

  NodePtr parsePrimary() {
    // Copied, because parsing what follows overwrites the lexer's current token.
    Token const t = lex_.take();
    switch (t.kind) {
      case Tok::Number: return std::make_unique<Constant>(t.number);
      case Tok::LParen: {
        NodePtr inner = parseOr();
        lex_.expect(Tok::RParen, ")");
        return inner;
      }
      case Tok::Name:
        if (t.text == "true" || t.text == "false") return std::make_unique<Constant>(t.text == "true" ? 1.0 : 0.0);
        // A function name counts as a function only before "("; a bare "log" goes to the resolver
        // like other names.
        if (auto f = findFunction(t.text); f && lex_.peek().kind == Tok::LParen) return parseFunction(*f);
        return parseAccessor(t.text);
      // The token has already been taken, so its own offset is passed; the lexer's position would
      // point past it.
      case Tok::End: throw ParseFailure("the text ends where a value is expected", lex_.offsetOf(t));
      default: throw ParseFailure("unexpected '" + std::string(t.text) + "'", lex_.offsetOf(t));
    }
  }

  NodePtr parseFunction(FunctionEntry const& f) {
    lex_.expect(Tok::LParen, "(");
    NodePtr first = parseOr();
    // A wrong number of arguments shows up as missing punctuation: "sqrt(1, 2)" expects ")" and
    // "pow(2)" expects ",".
    if (f.unary) {
      lex_.expect(Tok::RParen, ")");
      return f.unary(std::move(first));
    }
    lex_.expect(Tok::Comma, ",");
    NodePtr second = parseOr();
    lex_.expect(Tok::RParen, ")");
    return f.binary(std::move(first), std::move(second));
  }

  // name, name(), name(args), and chains such as position().Rho().
  NodePtr parseAccessor(std::string_view firstSegment) {
    // Works because firstSegment is a view into the source. Saved so that an unknown name is
    // reported at the start of the chain, not after it.
    std::size_t const start = lex_.offsetOf(Token{Tok::Name, firstSegment});
    std::string name(firstSegment);
    std::vector<Argument> args;
    for (;;) {
      // Empty parentheses leave no trace, so "position().Rho()" reaches the resolver as
      // "position.Rho" without arguments. Only the last segment may carry arguments: "a.b(1)"
      // resolves "a.b" with 1, and "a(1).b" is refused.
      if (lex_.takeIf(Tok::LParen)) {
        if (!args.empty()) throw ParseFailure("arguments twice");
        if (!lex_.takeIf(Tok::RParen)) {
          do args.push_back(parseArgument());
          while (lex_.takeIf(Tok::Comma));
          lex_.expect(Tok::RParen, ")");
        }
      }
      if (!lex_.takeIf(Tok::Dot)) break;
      if (!args.empty()) throw ParseFailure("arguments inside a chain");
      Token const seg = lex_.take();
      if (seg.kind != Tok::Name) throw ParseFailure("name expected after '.'");
      name += '.';
      name += seg.text;
    }
    NodePtr leaf = names_.resolve(name, args);
    if (!leaf) throw ParseFailure("unknown name '" + name + "'", start);
    return leaf;
  }

  // String literals are accepted only here. Other arguments may be whole expressions as long as
  // they fold to a constant: "2 * 3" passes 6.
  Argument parseArgument() {
    if (lex_.peek().kind == Tok::String) return std::string(lex_.take().text);
    NodePtr value = parseOr();
    auto c = asConstant(value);
    if (!c) throw ParseFailure("arguments must be constants");
    return c->value();
  }

  Lexer lex_;
  NameResolver const& names_;
};

bool isBlank(std::string const& text) {
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

// Blank text gives a constant 1 when emptyMeansTrue is set, and otherwise fails as text that ends
// where a value is expected. Only ParseFailure is translated, so other exceptions from the
// resolver pass through unchanged.
NodePtr compile(std::string const& text, NameResolver const& names, bool emptyMeansTrue) {
  if (emptyMeansTrue && isBlank(text)) return std::make_unique<Constant>(1.0);
  // Declared outside the try block so the handler can ask it for a position, and optional because
  // its constructor reads the first token and may throw.
  std::optional<Parser> parser;
  try {
    parser.emplace(text, names);
    return parser->parseAll();
  } catch (ParseFailure const& failure) {
    // Offsets count from 0 and the message from 1: for "pt > 20 30" the lexer stands at offset 8,
    // reported as character 9.
    std::size_t const at = failure.position != std::string::npos ? failure.position : parser ? parser->position() : 0;
    throw edm::BadTextException(text, failure.what() + std::string(" at character ") + std::to_string(at + 1))
        << "failed to parse \"" << text << "\"";
  }
}

}  // namespace pellix::expr
