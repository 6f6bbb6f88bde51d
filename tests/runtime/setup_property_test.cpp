// Property kinds through name=value lines, multi-value splitting, sections
// with their init and destroy chains, and Config lookups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "runtime/setup.h"

namespace {

using testcfg::SmallConfig;

// The result and the stored text are separate expectations, because a refused line may still
// change the value, for instance to the default.
struct LineCase {
  const char* line;
  bool ok;
  const char* text;  // GetPropValue afterwards
};

// The cases run in order on one section, so each starts from the value its predecessor left.
// Reordering rows changes the expected text of those that are refused without a change.
void run_lines(Section* section, const char* property, std::initializer_list<LineCase> cases) {
  for (auto const& c : cases) {
    EXPECT_EQ(section->HandleInputline(c.line), c.ok) << c.line;
    EXPECT_EQ(section->GetPropValue(property), c.text) << c.line;
  }
}

// Out-of-range numbers are accepted and moved to the nearest bound: 99 becomes 63 and -5 becomes
// 1. Text without digits counts as 0 and is clamped to 1, whereas an empty or blank value is
// refused and keeps the 32 from the row before.
TEST(PropertyInt, RangeClampsAndUnparsableTextChangesNothing) {
  SmallConfig cfg;
  run_lines(cfg.vorlen, "memsize",
            {
                {"memsize=99", true, "63"},
                {"memsize=32", true, "32"},
                {"memsize=", false, "32"},
                {"memsize=   ", false, "32"},
                {"memsize=abc", true, "1"},  // reads as 0, clamped
                {"MemSize = 24 ", true, "24"},
                {"memsize=-5", true, "1"},
            });
  EXPECT_EQ(cfg.vorlen->Get_int("memsize"), 1);
}

// Two kinds of refusal differ here. "irq=4" parses but is not on the list, so the default 7
// replaces the 5. "irq=" does not parse at all, so the 10 stays.
TEST(PropertyInt, SuggestedListRefusesToTheDefault) {
  SmallConfig cfg;
  run_lines(cfg.sblaster, "irq",
            {
                {"irq=5", true, "5"},
                {"irq=4", false, "7"},
                {"irq=10", true, "10"},
                {"irq=", false, "10"},
            });
}

// With a list, the text is lower-cased before it is compared and stored, so "SB2" matches "sb2".
// An unknown word is refused and the default "sb16" takes its place.
TEST(PropertyString, SuggestedValuesLowerCaseAndFallBack) {
  SmallConfig cfg;
  run_lines(cfg.sblaster, "sbtype",
            {
                {"sbtype=SB2", true, "sb2"},
                {"sbtype=awe32", false, "sb16"},
                {"sbtype=Gb", true, "gb"},
            });
  // Without a list the text is kept as written.
  run_lines(cfg.sblaster, "midiconfig", {{"midiconfig=Port 128:0", true, "Port 128:0"}});
}

// "%u" in the list admits text that starts with a number, and the whole text is stored: "12k"
// stays "12k" and is not cut to 12. "x3000" and the empty text have no leading number and fall
// back to "auto".
TEST(PropertyString, PercentUAdmitsAnyLeadingNumber) {
  Prop_string p("type", Property::Changeable::Anytime, "auto");
  const char* values[] = {"auto", "fixed", "%u", nullptr};
  p.Set_values(values);
  struct Case {
    const char* text;
    bool ok;
    const char* stored;
  } cases[] = {
      {"3000", true, "3000"},
      {"12k", true, "12k"},
      {"FIXED", true, "fixed"},
      {"x3000", false, "auto"},
      {"", false, "auto"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(p.SetValue(c.text), c.ok) << c.text;
    EXPECT_EQ(p.GetValue().ToString(), c.stored) << c.text;
  }
}

// Unlike an integer, empty hexadecimal text parses, as 0. It is then the list check that fails, so
// the default 220 is stored and the earlier 240 is lost. Values are shown in lower case without
// the "0x".
TEST(PropertyHex, EmptyTextFailsTheListAndStoresTheDefault) {
  SmallConfig cfg;
  run_lines(cfg.sblaster, "sbbase",
            {
                {"sbbase=0x240", true, "240"},
                {"sbbase=", false, "220"},
                {"sbbase=2A0", true, "2a0"},
                {"sbbase=230", false, "220"},
            });
  EXPECT_EQ(int(cfg.sblaster->Get_hex("sbbase")), 0x220);
}

// A word that is not recognised is reported as refused, but the value still becomes true. The row
// before sets false, which makes that change visible.
TEST(PropertyBool, UnknownWordLeavesTrue) {
  SmallConfig cfg;
  run_lines(cfg.joystick, "timed",
            {
                {"timed=OFF", true, "false"},
                {"timed=maybe", false, "true"},
                {"timed=0", true, "false"},
                {"timed=on", true, "true"},
            });
}

// Empty text is refused and keeps 0.50. "x" is accepted and reads as 0, so a mistyped number
// replaces the old value without being reported.
TEST(PropertyDouble, FailedParseLeavesTheValue) {
  SmallConfig cfg;
  run_lines(cfg.joystick, "deadzone",
            {
                {"deadzone=0.5", true, "0.50"},
                {"deadzone=", false, "0.50"},
                {"deadzone=x", true, "0.00"},
            });
  EXPECT_EQ(cfg.joystick->Get_double("deadzone"), 0.0);
}

// The refused rows all expect "a=b", the value set just before them, so they have to stay behind
// that row. A "#" further along a line starts no comment: "1 # note" is stored whole.
TEST(PropertyLine, QuotesAndNamesAndMissingEquals) {
  SmallConfig cfg;
  run_lines(cfg.sblaster, "midiconfig",
            {
                {"midiconfig=\"a b\"", true, "a b"},
                {"midiconfig= ' x ' ", true, "x"},  // trimmed again after the quotes go
                {"midiconfig=\"", true, "\""},      // one quote alone stays
                {"midiconfig='a\"", true, "'a\""},  // unmatched pair stays
                {"midiconfig=a=b", true, "a=b"},    // split at the first "="
                {"midiconfig", false, "a=b"},
                {"nosuchname=1", false, "a=b"},
                {"x # comment", false, "a=b"},
                {"midiconfig=1 # note", true, "1 # note"},
            });
}

// A path property keeps two texts: the value as written, and resolved_path, worked out when the
// value is set from the directory current at that moment. The steps share one property and depend
// on their order.
TEST(PropertyPath, ResolvesAgainstTheConfigDirectory) {
  SmallConfig cfg;
  Prop_path* language = cfg.vorlen->Get_path("language");
  ASSERT_NE(language, nullptr);
  EXPECT_EQ(cfg.vorlen->Get_path("machine"), nullptr);  // a plain string is not a path

  // This global is normally set while a configuration file is read; here it is set by hand and
  // must be cleared again before the test ends.
  current_config_dir = "conf/dir";
  EXPECT_TRUE(cfg.vorlen->HandleInputline("language=Lang/German.TXT"));
  EXPECT_EQ(language->resolved_path, "conf/dir/Lang/German.TXT");
  // The plain getter still returns the text as written, letter case included, without the
  // directory.
  EXPECT_STREQ(cfg.vorlen->Get_string("language"), "Lang/German.TXT");
  EXPECT_TRUE(cfg.vorlen->HandleInputline("language=/abs/file"));
  EXPECT_EQ(language->resolved_path, "/abs/file");
  EXPECT_TRUE(cfg.vorlen->HandleInputline("language=/"));
  EXPECT_EQ(language->resolved_path, "conf/dir//");  // "/" alone counts as relative
  // An empty value is refused and yet clears resolved_path, so the old path is not left behind.
  EXPECT_FALSE(cfg.vorlen->HandleInputline("language="));
  EXPECT_EQ(language->resolved_path, "");
  current_config_dir.clear();
  EXPECT_TRUE(cfg.vorlen->HandleInputline("language=rel"));
  EXPECT_EQ(language->resolved_path, "rel");
  // captures was not assigned here. Changing the directory does not resolve existing paths again.
  EXPECT_EQ(cfg.vorlen->Get_path("captures")->resolved_path, "capture");  // default unchanged
}

TEST(PropertyPath, HomeExpansionGivesAnAbsolutePath) {
  const char* old = getenv("HOME");
  // A copy is needed because setenv may invalidate the text that getenv returned. Afterwards old
  // serves just to tell whether the variable was set.
  std::string saved = old ? old : "";
  setenv("HOME", "/home/tester", 1);
  current_config_dir = "conf";
  Prop_path p("captures", Property::Changeable::Anytime, "capture");
  // EXPECT and not ASSERT: the function has to run on after a failure so that HOME and the
  // directory are restored.
  EXPECT_TRUE(p.SetValue("~/caps"));
  // The tilde is expanded first, and the result is absolute, so "conf" is not put in front of it.
  EXPECT_EQ(p.resolved_path, "/home/tester/caps");
  EXPECT_EQ(p.GetValue().ToString(), "~/caps");
  current_config_dir.clear();
  if (old) setenv("HOME", saved.c_str(), 1);
  else unsetenv("HOME");
}

// The first word goes to "type" and everything behind it to "parameters", inner blanks included.
// The property's own text stays exactly as given, as "  auto  " shows. "3000" passes because the
// type list contains "%u". The last row relies on the one before it for "max" and "90%".
TEST(PropertyMultivalRemain, LastSubPropertyTakesTheRest) {
  SmallConfig cfg;
  Prop_multival_remain* cycles = cfg.cycles();
  struct Case {
    const char* text;
    bool ok;
    const char* value;
    const char* type;
    const char* parameters;
  } cases[] = {
      {"fixed 4000", true, "fixed 4000", "fixed", "4000"},
      {"max 80% limit 100", true, "max 80% limit 100", "max", "80% limit 100"},
      {"  auto  ", true, "  auto  ", "auto", ""},
      {"3000", true, "3000", "3000", ""},
      {"max  90%", true, "max  90%", "max", "90%"},
      // A refused type: the value becomes the defaults, sub-properties stay.
      {"bogus 5", false, "auto", "max", "90%"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(cycles->SetValue(c.text), c.ok) << c.text;
    EXPECT_EQ(cycles->GetValue().ToString(), c.value) << c.text;
    EXPECT_STREQ(cfg.sub(cycles, "type"), c.type) << c.text;
    EXPECT_STREQ(cfg.sub(cycles, "parameters"), c.parameters) << c.text;
  }
}

// Each character of " ," separates on its own and runs of them count as one, so " ,p,, q" gives
// "p" and "q". With two sub-properties the third word "c" is dropped. A string part without a word
// becomes empty; it returns neither to its default "y" nor to the previous "q".
TEST(PropertyMultival, SplitsOnEverySeparatorAndDropsExtraWords) {
  Prop_multival two("pair", Property::Changeable::Anytime, " ,");
  two.GetSection()->Add_string("a", Property::Changeable::Anytime, "x");
  two.GetSection()->Add_string("b", Property::Changeable::Anytime, "y");
  EXPECT_TRUE(two.SetValue("a b c"));
  EXPECT_STREQ(two.GetSection()->Get_string("a"), "a");
  EXPECT_STREQ(two.GetSection()->Get_string("b"), "b");
  EXPECT_TRUE(two.SetValue(" ,p,, q"));
  EXPECT_STREQ(two.GetSection()->Get_string("a"), "p");
  EXPECT_STREQ(two.GetSection()->Get_string("b"), "q");
  EXPECT_TRUE(two.SetValue("only"));
  EXPECT_STREQ(two.GetSection()->Get_string("b"), "");
}

// After a refusal the property's text and its sub-properties can disagree. "Normal2x" fails at the
// first part, so "type" keeps "normal3x" while the text returns to the default. A plain string
// property would have accepted the capital letter.
TEST(PropertyMultival, RefusedStringPartRestoresTheDefaultText) {
  SmallConfig cfg;
  Prop_multival* scaler = cfg.scaler();
  EXPECT_TRUE(scaler->SetValue("normal3x forced"));
  EXPECT_STREQ(cfg.sub(scaler, "type"), "normal3x");
  EXPECT_STREQ(cfg.sub(scaler, "force"), "forced");
  // The list check runs on the text as written, before lower-casing.
  EXPECT_FALSE(scaler->SetValue("Normal2x"));
  EXPECT_EQ(scaler->GetValue().ToString(), "normal2x");
  EXPECT_STREQ(cfg.sub(scaler, "type"), "normal3x");
  EXPECT_FALSE(scaler->SetValue("none bogus"));
  EXPECT_EQ(scaler->GetValue().ToString(), "normal2x");
  EXPECT_STREQ(cfg.sub(scaler, "type"), "none");  // parts before the refusal were set
}

// For "320" there is no second word, so the height takes 320 as well; a string part would become
// empty instead. In "1,2,maybe" the last word is no bool, so its default "false" is put into the
// text and the call still succeeds.
TEST(PropertyMultival, MissingNumberRepeatsThePreviousOne) {
  Prop_multival m("size", Property::Changeable::Anytime, ",");
  Section_prop* s = m.GetSection();
  s->Add_int("w", Property::Changeable::Anytime, 1);
  s->Add_int("h", Property::Changeable::Anytime, 2);
  s->Add_bool("on", Property::Changeable::Anytime, false);
  EXPECT_TRUE(m.SetValue("640,480,on"));
  EXPECT_EQ(s->Get_int("w"), 640);
  EXPECT_EQ(s->Get_int("h"), 480);
  EXPECT_TRUE(s->Get_bool("on"));
  EXPECT_TRUE(m.SetValue("320"));
  EXPECT_EQ(s->Get_int("h"), 320);
  // A failing non-string part restores the default text and carries on.
  EXPECT_TRUE(m.SetValue("1,2,maybe"));
  EXPECT_EQ(m.GetValue().ToString(), "1,2,false");
  EXPECT_EQ(s->Get_int("h"), 2);
}

// SetValue reports failure because there is nothing to hand words to, but the text is stored all
// the same. The result alone does not tell whether the value changed.
TEST(PropertyMultival, WithoutSubPropertiesOnlyTheTextIsKept) {
  Prop_multival m("scaler", Property::Changeable::Anytime, " ");
  EXPECT_FALSE(m.SetValue("normal2x"));
  EXPECT_EQ(m.GetValue().ToString(), "normal2x");
  EXPECT_TRUE(m.GetValues().empty());
}

// The multi-value properties here have no list of their own, so the sub-properties are asked in
// order. "plain" has no values and is passed over; "listed" supplies its two.
TEST(PropertyMultival, SuggestedValuesComeFromTheFirstSubPropertyWithAny) {
  SmallConfig cfg;
  std::vector<std::string> texts;
  for (auto const& v : cfg.cycles()->GetValues()) texts.push_back(v.ToString());
  EXPECT_EQ(texts, (std::vector<std::string>{"auto", "fixed", "max", "%u"}));
  Prop_multival m("m", Property::Changeable::Anytime, " ");
  m.GetSection()->Add_string("plain", Property::Changeable::Anytime, "");
  const char* list[] = {"a", "b", nullptr};
  m.GetSection()->Add_string("listed", Property::Changeable::Anytime, "a")->Set_values(list);
  EXPECT_EQ(m.GetValues().size(), 2u);
}

// The typed getters match names by exact case and answer an unknown name with an empty or zero
// value, so a misspelt name gives no error. GetPropValue ignores case and marks an unknown name
// with a fixed text.
TEST(SectionProp, TypedGettersUseExactNames) {
  SmallConfig cfg;
  EXPECT_EQ(cfg.vorlen->Get_int("memsize"), 16);
  EXPECT_EQ(cfg.vorlen->Get_int("MEMSIZE"), 0);
  EXPECT_STREQ(cfg.vorlen->Get_string("nothing"), "");
  EXPECT_FALSE(cfg.joystick->Get_bool("nothing"));
  EXPECT_EQ(int(cfg.sblaster->Get_hex("nothing")), 0);
  EXPECT_EQ(cfg.joystick->Get_double("nothing"), 0.0);
  // A name that exists but has another type throws, so it cannot be confused with a missing one.
  // Hexadecimal and integer count as different types.
  EXPECT_THROW(cfg.vorlen->Get_string("memsize"), Value::WrongType);
  EXPECT_THROW(cfg.sblaster->Get_int("sbbase"), Value::WrongType);
  EXPECT_EQ(cfg.vorlen->GetPropValue("MEMSIZE"), "16");
  EXPECT_EQ(cfg.vorlen->GetPropValue("nothing"), "PROP_NOT_EXIST");

  EXPECT_EQ(cfg.vorlen->Get_prop(1)->propname, "machine");
  // Indexes start at 0 and null marks the end, so vorlen has four properties, 0 to 3.
  EXPECT_EQ(cfg.vorlen->Get_prop(4), nullptr);
  EXPECT_EQ(cfg.cpu->Get_multival("cycles"), cfg.cycles());  // a remain kind is a multival
  // scaler is a plain multi-value. The conversion works from the remain kind to the general one,
  // as with cycles above, and not the other way.
  EXPECT_EQ(cfg.render->Get_multivalremain("scaler"), nullptr);
  EXPECT_EQ(cfg.cpu->Get_multival("core"), nullptr);
}

// "longer" has 6 characters, so "a" is followed by 5 blanks of padding and the one that belongs to
// " = ".
TEST(SectionProp, PrintDataPadsNamesToTheLongest) {
  Section_prop s("test");
  s.Add_int("a", Property::Changeable::Anytime, 1);
  s.Add_string("longer", Property::Changeable::Anytime, "x y");
  s.Add_hex("hx", Property::Changeable::Anytime, 0x3f8);
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  s.PrintData(f);
  // The stream must be closed before buf is read, since open_memstream sets the pointer and size
  // on a flush or close. The caller then owns the buffer and frees it.
  fclose(f);
  EXPECT_STREQ(buf, "a      = 1\nlonger = x y\nhx     = 3f8\n");
  free(buf);
}

// Lines are joined with newlines, and an empty line is kept as one, which gives the two newlines
// in a row. Stored text is never searched as if it were a property name.
TEST(SectionLine, KeepsLinesAndNeverHasProperties) {
  Section_line s("autoexec");
  EXPECT_TRUE(s.HandleInputline("mount c ."));
  EXPECT_TRUE(s.HandleInputline(""));
  EXPECT_TRUE(s.HandleInputline("c:"));
  EXPECT_EQ(s.data, "mount c .\n\nc:");
  EXPECT_EQ(s.GetPropValue("mount c ."), "PROP_NOT_EXIST");
}

// Records which function ran.
std::vector<int> calls;
// The chains take plain functions, which carry no data. Each number makes a distinct function with
// the right signature, and the number it adds to calls shows which ran and in what order.
template <int N>
void record(Section*) {
  calls.push_back(N);
}

// A true flag marks functions that also run on a rebuild. The full init gives 1, 2, 3 and the init
// with false adds just the flagged 2. Destroying with false runs 14, then 12, and removes both
// from the chain.
TEST(SectionChains, InitInOrderDestroyNewestFirstOnlyFlaggedOnRebuild) {
  // calls is shared between tests, so it is emptied before use.
  calls.clear();
  {
    Section_prop s("s");
    s.AddInitFunction(record<1>);
    s.AddInitFunction(record<2>, true);
    s.AddInitFunction(record<3>);
    s.ExecuteInit();
    s.ExecuteInit(false);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 2}));

    calls.clear();
    s.AddDestroyFunction(record<11>);
    s.AddDestroyFunction(record<12>, true);
    s.AddDestroyFunction(record<13>);
    s.AddDestroyFunction(record<14>, true);
    s.ExecuteDestroy(false);
    EXPECT_EQ(calls, (std::vector<int>{14, 12}));
    s.ExecuteDestroy(false);  // the flagged ones are gone
    EXPECT_EQ(calls, (std::vector<int>{14, 12}));
    // Added after the partial destroy, so the destructor has a newer function to run ahead of 13
    // and 11. The list is cleared next so that just the destructor's calls are compared.
    s.AddDestroyFunction(record<15>, true);
    calls.clear();
  }
  // The destructor runs whatever is left, newest first.
  EXPECT_EQ(calls, (std::vector<int>{15, 13, 11}));
}

// Both orders are reversed on the way down: sections go newest first, and so do the functions
// inside a section. That gives 30 for "c", 21 then 20 for "b", and 10 for "a", so a later section
// can still rely on an earlier one while it shuts down.
TEST(SectionChains, ConfigDeletesSectionsNewestFirst) {
  calls.clear();
  {
    Config config(nullptr);
    config.AddSection_prop("a", record<1>)->AddDestroyFunction(record<10>);
    Section_line* line = config.AddSection_line("b", record<2>);
    line->AddDestroyFunction(record<20>);
    line->AddDestroyFunction(record<21>);
    config.AddSection_prop("c", record<3>, true)->AddDestroyFunction(record<30>);
    // Init runs in creation order. The flag on "c" makes no difference here, since this is a full
    // init.
    config.Init();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    calls.clear();
  }
  EXPECT_EQ(calls, (std::vector<int>{30, 21, 20, 10}));
}

void start_function() { calls.push_back(99); }

// Section names ignore case but are not trimmed, so " cpu" finds nothing. Indexes follow the order
// of creation and end with null, here at 6. The search by property name also ignores case, and
// looks neither inside a multi-value nor at the text of a line section.
TEST(ConfigModel, LookupsAndStartUp) {
  SmallConfig cfg;
  Config& config = *cfg.config;
  EXPECT_EQ(config.startup_params, (std::vector<std::string>{"vorlen", "GAME.EXE", "-exit"}));
  EXPECT_EQ(config.GetSection("CPU"), cfg.cpu);
  EXPECT_EQ(config.GetSection(" cpu"), nullptr);
  EXPECT_EQ(config.GetSection(0), cfg.vorlen);
  EXPECT_EQ(config.GetSection(5), cfg.autoexec);
  EXPECT_EQ(config.GetSection(6), nullptr);
  EXPECT_EQ(config.GetSectionFromProperty("memsize"), cfg.vorlen);
  EXPECT_EQ(config.GetSectionFromProperty("SBBASE"), cfg.sblaster);
  EXPECT_EQ(config.GetSectionFromProperty("parameters"), nullptr);  // inside a multival
  EXPECT_EQ(config.GetSectionFromProperty("mount"), nullptr);

  calls.clear();
  config.SetStartUp(start_function);
  // SetStartUp just stores the function. It runs, and initialised becomes true, when StartUp is
  // called.
  EXPECT_FALSE(config.initialised);
  config.StartUp();
  EXPECT_TRUE(config.initialised);
  EXPECT_EQ(calls, (std::vector<int>{99}));
}

TEST(ConfigModel, ModuleBaseKeepsItsSection) {
  struct Module : Module_base {
    using Module_base::Module_base;
    // The local type gives the test a way to read m_configuration from inside the class.
    Section* section() const { return m_configuration; }
  };
  // The section is declared first so that it outlives the module, which holds a pointer to it.
  Section_prop s("s");
  Module m(&s);
  EXPECT_EQ(m.section(), &s);
  // The base class answers false, so a module that can change its settings while running has to
  // override this.
  EXPECT_FALSE(m.Change_Config(&s));
}

}  // namespace
