// A page handler without host memory that records every slot called on it.
// Reads return the low byte of the address (wide slots compose it);
// checked slots report a fault while `faults` is set.
#pragma once

#include <string>
#include <vector>

#include "machine/mem.h"

struct HandlerCall {
  std::string slot;
  LinearAddr addr;
  Bitu value;
  bool operator==(HandlerCall const&) const = default;
};

class RecordingHandler : public PageHandler {
public:
  explicit RecordingHandler(std::vector<HandlerCall>& log) : log(log) { flags = PFLAG_NOCODE; }

  static Bitu pattern(LinearAddr addr) { return addr & 0xff; }

  Bitu readb(LinearAddr a) override { return note("readb", a, pattern(a)); }
  Bitu readw(LinearAddr a) override { return note("readw", a, pattern(a) | pattern(a + 1) << 8); }
  Bitu readd(LinearAddr a) override {
    return note("readd", a, pattern(a) | pattern(a + 1) << 8 | pattern(a + 2) << 16 | pattern(a + 3) << 24);
  }
  void writeb(LinearAddr a, Bitu v) override { note("writeb", a, v); }
  void writew(LinearAddr a, Bitu v) override { note("writew", a, v); }
  void writed(LinearAddr a, Bitu v) override { note("writed", a, v); }
  bool readb_checked(LinearAddr a, uint8_t* v) override {
    note("readb_checked", a, 0);
    if (!faults) *v = uint8_t(pattern(a));
    return faults;
  }
  bool writeb_checked(LinearAddr a, Bitu v) override {
    note("writeb_checked", a, v);
    return faults;
  }

  bool faults = false;

private:
  Bitu note(const char* slot, LinearAddr a, Bitu v) {
    log.push_back({slot, a, v});
    return v;
  }
  std::vector<HandlerCall>& log;
};
