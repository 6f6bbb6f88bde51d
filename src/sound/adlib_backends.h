// The five FM emulator back ends behind Adlib::Handler, by "oplemu":
//   OPL2::Handler, OPL3::Handler        "compat" (the compatible emulator)
//   MAMEOPL2::Handler, MAMEOPL3::Handler "mame" (the YM3812 and YMF262 cores)
//   VLOPL::Handler                      any other value (the fast emulator)
// Each turns address and data writes into its core's form and hands the
// core's samples to the mixer channel.
#pragma once

#include <memory>
#include <string>

#include "sound/adlib.h"
#include "sound/opl_compat.h"
#include "sound/opl_fast.h"
#include "sound/ym3812.h"
#include "sound/ymf262.h"

namespace OPL2 {
class Handler final : public Adlib::Handler {
public:
  uint32_t WriteAddr(uint32_t port, uint8_t val) override;
  void WriteReg(uint32_t reg, uint8_t val) override;
  void Generate(MixerChannel* chan, Bitu samples) override;
  void Init(Bitu rate) override;

private:
  std::unique_ptr<Chip> chip_ = std::make_unique<Chip>();
};
}  // namespace OPL2

namespace OPL3 {
class Handler final : public Adlib::Handler {
public:
  uint32_t WriteAddr(uint32_t port, uint8_t val) override;
  void WriteReg(uint32_t reg, uint8_t val) override;
  void Generate(MixerChannel* chan, Bitu samples) override;
  void Init(Bitu rate) override;

private:
  std::unique_ptr<Chip> chip_ = std::make_unique<Chip>();
};
}  // namespace OPL3

namespace MAMEOPL2 {
class Handler final : public Adlib::Handler {
public:
  ~Handler() override;
  uint32_t WriteAddr(uint32_t port, uint8_t val) override;
  void WriteReg(uint32_t reg, uint8_t val) override;
  void Generate(MixerChannel* chan, Bitu samples) override;
  void Init(Bitu rate) override;

private:
  FM_OPL* chip_ = nullptr;
};
}  // namespace MAMEOPL2

namespace MAMEOPL3 {
class Handler final : public Adlib::Handler {
public:
  ~Handler() override;
  uint32_t WriteAddr(uint32_t port, uint8_t val) override;
  void WriteReg(uint32_t reg, uint8_t val) override;
  void Generate(MixerChannel* chan, Bitu samples) override;
  void Init(Bitu rate) override;

private:
  YMF262::OPL3* chip_ = nullptr;
};
}  // namespace MAMEOPL3

namespace VLOPL {
class Handler final : public Adlib::Handler {
public:
  explicit Handler(bool opl3) : chip_(std::make_unique<Chip>(opl3)) {}
  uint32_t WriteAddr(uint32_t port, uint8_t val) override;
  void WriteReg(uint32_t reg, uint8_t val) override;
  void Generate(MixerChannel* chan, Bitu samples) override;
  void Init(Bitu rate) override;

private:
  std::unique_ptr<Chip> chip_;
};
}  // namespace VLOPL

namespace Adlib {
// The back end "oplemu" names (exact, case-sensitive) for a module mode.
std::unique_ptr<Handler> MakeHandler(const std::string& oplemu, Mode mode);
}  // namespace Adlib
