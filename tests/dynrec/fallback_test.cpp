// A host that gives no executable memory (one that asks for MAP_JIT): the
// cache stays closed with one line in the host's log, and the dynamic core
// runs guest code in the normal interpreter. The code memory is refused
// through the test hook on every host.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "bare_machine/bare_machine.h"
#include "cpu/regs.h"
#include "dynrec/code_cache.h"
#include "dynrec/dynrec.h"
#include "frontend/libretro.h"
#include "support/host_callbacks.h"

namespace {

std::vector<std::string> log_lines;

void capture_log(enum retro_log_level level, const char* format, ...) {
  if (level != RETRO_LOG_WARN) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  log_lines.emplace_back(text);
}

class NoExecutableMemory : public testing::Test {
protected:
  void SetUp() override {
    // The first opening decides: a cache some earlier test in this
    // process opened cannot be refused any more.
    if (dyn_cache.initialised) GTEST_SKIP() << "the code cache is already open in this process";
    host_cb.log = capture_log;
    log_lines.clear();
    DYNREC_RefuseCodeMemory(true);
  }
  void TearDown() override { DYNREC_RefuseCodeMemory(false); }

  testsupport::HostCallbacks callbacks_;
};

TEST_F(NoExecutableMemory, CacheStaysClosedWithOneLogLine) {
  EXPECT_FALSE(DYNREC_OpenCache());
  EXPECT_FALSE(DYNREC_OpenCache(true));  // the switching single mapping is refused as well
  EXPECT_FALSE(dyn_cache.initialised);
  ASSERT_EQ(log_lines.size(), 1u);
  EXPECT_EQ(log_lines[0],
            "[vorlen] the host gives no executable memory for the dynamic core; the normal interpreter runs "
            "instead\n");
}

TEST_F(NoExecutableMemory, DynamicCoreRunsTheInterpreter) {
  BareMachine m(BareMachine::Decoder::Dynamic);
  // mov cx,100; xor ax,ax; l: add ax,cx; loop l; callback 1
  m.Load(0x10000, {0xb9, 0x64, 0x00, 0x31, 0xc0, 0x01, 0xc8, 0xe2, 0xfc, 0xfe, 0x38, 0x01, 0x00});
  m.SetRealMode(0x1000, 0);
  const BareMachine::Result r = m.Run(100000);
  EXPECT_EQ(r.stop, BareMachine::Stop::Callback);
  EXPECT_EQ(reg_ax, 5050u);
  EXPECT_EQ(r.instructions, 2u + 2 * 100 + 1);
  EXPECT_FALSE(dyn_cache.initialised);
#if defined(__aarch64__)
  EXPECT_EQ(log_lines.size(), 1u);  // the core tried to open the cache
#else
  EXPECT_EQ(log_lines.size(), 0u);  // it runs the interpreter here anyway
#endif

  // Allowed again, the next opening maps the cache.
  DYNREC_RefuseCodeMemory(false);
  EXPECT_TRUE(DYNREC_OpenCache());
  EXPECT_TRUE(dyn_cache.initialised);
  DYNREC_ReleaseCodePages();
}

}  // namespace
