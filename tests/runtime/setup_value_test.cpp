// Value: the text parsers of each type, conversions and the type rules.
#include <gtest/gtest.h>

#include <string>

#include "runtime/setup.h"
#include "runtime/vorlen.h"

namespace {

// The tests extend this with a value of their own type. That is why their rows have inner braces
// for this base part and the expected value behind them.
struct ParseCase {
  const char* text;
  bool ok;
};

// Reading stops at the first character that is not a digit, so "12abc" gives 12 and "0x10" gives
// 0. Text without a number counts as 0, but blank text is a failure. The smallest 32-bit number
// marks a failed parse, so it can't be entered itself; -2147483647 is the lowest usable one.
TEST(ValueParse, IntReadsDecimalAndRefusesBlankOrTheSentinel) {
  struct Case : ParseCase {
    int value;
  } cases[] = {
      {{"42", true}, 42},
      {{"  -7", true}, -7},
      {{"+5", true}, 5},
      {{"12abc", true}, 12},
      {{"abc", true}, 0},
      {{"0x10", true}, 0},
      {{"2147483647", true}, 2147483647},
      {{"-2147483647", true}, -2147483647},
      {{"4294967295", true}, -1},  // the low 32 bits are kept
      {{"4294967296", true}, 0},
      {{"", false}, 77},           // failures leave the payload
      {{" \t ", false}, 77},
      {{"-2147483648", false}, 77},
  };
  for (auto& c : cases) {
    // A fresh value for each row, starting at 77, makes a failure that wrote 0 visible.
    Value v(77);
    EXPECT_EQ(v.SetValue(c.text), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(int(v), c.value) << '"' << c.text << '"';
  }
}

// The rules differ from decimal integers: empty text is accepted as 0, and a leading blank ends
// the number at once, so " 220" gives 0. Eight F digits fill all 32 bits and read as -1.
// "-80000000" hits the smallest 32-bit number, which is refused here too.
TEST(ValueParse, HexStartsAtTheFirstCharacter) {
  struct Case : ParseCase {
    int value;
  } cases[] = {
      {{"220", true}, 0x220},
      {{"0x240", true}, 0x240},
      {{"0X2a0", true}, 0x2a0},
      {{"1g", true}, 1},
      {{"FFFFFFFF", true}, -1},
      {{"-1", true}, -1},
      {{"", true}, 0},     // empty reads as 0
      {{" 220", true}, 0},  // no blank skipping
      {{"zz", true}, 0},
      {{"-80000000", false}, 0x77},
  };
  for (auto& c : cases) {
    Value v(Hex(0x77));
    EXPECT_EQ(v.SetValue(c.text), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(int(v.operator Hex()), c.value) << '"' << c.text << '"';
  }
}

// "1e999" is too large for a double and becomes infinity, the mark for a failed parse. An exponent
// without digits is dropped, so "4e" is 4. The expected numbers are exact in binary, which allows
// comparing with ==.
TEST(ValueParse, DoubleReadsADecimalNumber) {
  struct Case : ParseCase {
    double value;
  } cases[] = {
      {{"1.5", true}, 1.5},
      {{"  -2e3", true}, -2000.0},
      {{".5", true}, 0.5},
      {{"3.25xyz", true}, 3.25},
      {{"4e", true}, 4.0},
      {{"abc", true}, 0.0},
      {{"inf", true}, 0.0},  // only decimal notation is a number
      {{"", false}, 9.5},
      {{"   ", false}, 9.5},
      {{"1e999", false}, 9.5},  // the +infinity sentinel
  };
  for (auto& c : cases) {
    Value v(9.5);
    EXPECT_EQ(v.SetValue(c.text), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(double(v), c.value) << '"' << c.text << '"';
  }
}

// The whole first word must match, so "offline" is not taken for "off", while " 0" and "disabled
// x" are accepted.
TEST(ValueParse, BoolTakesTheFirstWordAndLeavesTrueOnFailure) {
  struct Case : ParseCase {
    bool value;
  } cases[] = {
      {{"on", true}, true},        {{"1", true}, true},        {{"Enabled", true}, true},
      {{"TRUE", true}, true},      {{"OFF", true}, false},     {{" 0", true}, false},
      {{"disabled x", true}, false}, {{"false", true}, false}, {{"maybe", false}, true},
      {{"", false}, true},         {{"offline", false}, true},
  };
  for (auto& c : cases) {
    // Starting from false is what shows that a failure sets the value to true.
    Value v(false);
    EXPECT_EQ(v.SetValue(c.text), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(bool(v), c.value) << '"' << c.text << '"';
  }
}

TEST(ValueParse, StringKeepsTheWholeText) {
  Value v("old");
  // Blanks and letter case survive here. The trimming and lower-casing seen with configuration
  // lines happen outside this class.
  EXPECT_TRUE(v.SetValue("  Mixed Case \t"));
  EXPECT_STREQ(static_cast<char const*>(v), "  Mixed Case \t");
  Value fresh(std::string(""), Value::TypeString);
  EXPECT_EQ(fresh.getType(), Value::TypeString);
  EXPECT_STREQ(static_cast<char const*>(fresh), "");
}

// A constructor has no result to report a failure with, so the type is set anyway and the payload
// is what the failed parse leaves: 0 for the integer, true for the bool.
TEST(ValueParse, MadeFromTextKeepsTheTypeWhenParsingFails) {
  Value v(std::string(""), Value::TypeInt);
  EXPECT_EQ(v.getType(), Value::TypeInt);
  EXPECT_EQ(int(v), 0);
  Value b(std::string("nope"), Value::TypeBool);
  EXPECT_EQ(b.getType(), Value::TypeBool);
  EXPECT_TRUE(bool(b));
}

TEST(ValueToString, EveryType) {
  EXPECT_EQ(Value(Hex(0x220)).ToString(), "220");
  EXPECT_EQ(Value(Hex(0x2A0)).ToString(), "2a0");
  EXPECT_EQ(Value(Hex(-1)).ToString(), "ffffffff");
  EXPECT_EQ(Value(true).ToString(), "true");
  EXPECT_EQ(Value(false).ToString(), "false");
  EXPECT_EQ(Value(-42).ToString(), "-42");
  EXPECT_EQ(Value(1.0).ToString(), "1.00");
  EXPECT_EQ(Value(-0.5).ToString(), "-0.50");
  // 1e300 has 301 digits before the point, and the point with two decimals adds 3. A small fixed
  // text buffer would not hold it.
  EXPECT_EQ(Value(1e300).ToString().size(), 301u + 3u);
  EXPECT_EQ(Value("text").ToString(), "text");
  // A value without a type has no text form and ends the emulation instead of throwing WrongType.
  EXPECT_THROW(Value().ToString(), EmulationEnded);
}

// Types are never converted into each other, not even hexadecimal and integer. Each refused
// operation must leave the value alone, so the 5 is read once more after all the throws.
TEST(ValueTypes, WrongTypeOnReadAssignAndParse) {
  Value i(5);
  EXPECT_THROW((void)bool(i), Value::WrongType);
  EXPECT_THROW((void)static_cast<char const*>(i), Value::WrongType);
  EXPECT_THROW((void)double(i), Value::WrongType);
  EXPECT_THROW((void)Value(true).operator Hex(), Value::WrongType);
  EXPECT_THROW(i = "text", Value::WrongType);
  EXPECT_THROW(i = Value(Hex(1)), Value::WrongType);
  EXPECT_THROW(i.SetValue("1", Value::TypeHex), Value::WrongType);
  EXPECT_EQ(int(i), 5);

  Value none;
  // Without a type argument the current type decides the parser, and an untyped value has none.
  // Naming the type in the call, or assigning a typed value first, settles it.
  EXPECT_THROW(none.SetValue("1"), Value::WrongType);  // TypeCurrent of nothing
  EXPECT_THROW(none.SetValue("1", Value::TypeNone), Value::WrongType);
  none = 3;  // an untyped value takes any type
  EXPECT_EQ(int(none), 3);
  EXPECT_TRUE(none.SetValue("8", Value::TypeInt));
  EXPECT_EQ(int(none), 8);
}

// b is made by the copy constructor and c by assignment, so both ways are covered. If either
// shared the characters with a, changing a to "second" would show up there.
TEST(ValueTypes, CopiesAreDeepAndSelfAssignmentIsHarmless) {
  Value a("first");
  Value b(a);
  Value c;
  c = a;
  a = "second";
  EXPECT_STREQ(static_cast<char const*>(b), "first");
  EXPECT_STREQ(static_cast<char const*>(c), "first");
  // Assigning through a reference to the same object: code that released the old string before
  // copying it would lose the text.
  Value& alias = a;
  a = alias;
  EXPECT_STREQ(static_cast<char const*>(a), "second");
}

TEST(ValueTypes, Equality) {
  EXPECT_TRUE(Value(5) == Value(5));
  EXPECT_FALSE(Value(5) == Value(6));
  // Equal numbers of different types compare as unequal, without an exception.
  EXPECT_FALSE(Value(5) == Value(Hex(5)));
  EXPECT_TRUE(Value("SB16") == Value("SB16"));
  EXPECT_FALSE(Value("SB16") == Value("sb16"));
  EXPECT_TRUE(Value(0.5) == Value(0.5));
  EXPECT_TRUE(Value(false) == Value(false));
  Value none;
  // Comparing an object with itself is settled before its type matters. Two separate untyped
  // values end the emulation, as the next line shows.
  EXPECT_TRUE(none == none);
  EXPECT_THROW((void)(none == Value()), EmulationEnded);
}

}  // namespace
