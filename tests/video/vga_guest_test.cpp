// A guest program on the CPU programs mode 13h through the ports, loads the
// DAC, fills video memory with string instructions and waits for retraces:
// the frames the adapter draws show what it wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "runtime/setup.h"
#include "runtime/vorlen.h"
#include "support/guest_program.h"
#include "video/vga.h"
#include "video/vga_fixture.h"

namespace {

constexpr PhysAddr kLoad = 0x10000;

TEST(VgaGuest, Mode13ProgramSeesItsPicture) {
  const MachineType saved_machine = machine;
  const SVGACards saved_card = svgaCard;
  machine = MCH_VGA;
  svgaCard = SVGA_None;
  {
    RecordingRender render;
    RecordingFront front(render);
    BareMachine m(true);
    auto section = std::make_unique<Section_prop>("cpu");
    VGA_Init(section.get());
    ASSERT_TRUE(m.LoadFile(kLoad, GuestProgramPath("vga_mode13")));
    m.SetRealMode(kLoad >> 4, 0);
    const auto r = m.Run(20000000);
    ASSERT_EQ(BareMachine::Stop::Callback, r.stop) << BareMachine::DescribeState();
    ASSERT_EQ(BareMachine::kPass, r.callback);

    EXPECT_EQ(M_VGA, vga.mode);
    EXPECT_EQ(0, vga.dac.rgb[1].red);
    EXPECT_EQ((255 - 1) / 4, vga.dac.rgb[1].green);
    EXPECT_EQ(9, vga.dac.rgb[3].blue);
    ASSERT_FALSE(render.sizes.empty());
    EXPECT_EQ(320u, render.sizes.back().width);
    EXPECT_GE(render.completed, 1);
    ASSERT_EQ(400u, render.last_frame.size());
    // Each memory row shows on two lines, each byte through the DAC.
    for (Bitu y = 0; y < 400; y++) {
      auto const& line = render.last_frame[y];
      for (Bitu x = 0; x < 320; x++) {
        const uint8_t index = y / 2 < 190 ? uint8_t(x + y / 2) : 0x3f;
        uint16_t px;
        std::memcpy(&px, &line[2 * x], 2);
        ASSERT_EQ(vga.dac.xlat16[index], px) << x << "," << y;
      }
    }
    section.reset();
  }
  machine = saved_machine;
  svgaCard = saved_card;
}

}  // namespace
