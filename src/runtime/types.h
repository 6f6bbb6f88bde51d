// Integer widths shared by every subsystem.
//
// Guest values are fixed-width; counts, port numbers, port values and
// handler results travel as the host's native word (64 bits on x86-64 and
// arm64).
#pragma once

#include <cstddef>
#include <cstdint>

// On the declaration of data the core reads on hot paths. The core is
// position-independent code (it ends up in a shared library) and keeps
// all its symbols hidden; saying so where the data is declared lets the
// compiler address it directly instead of through the global offset table.
#define CORE_DATA __attribute__((visibility("hidden")))

using Bitu = uintptr_t;  // native unsigned word
using Bits = intptr_t;   // native signed word

// A 32-bit guest linear address (physical when paging is off).
using LinearAddr = uint32_t;
// A 32-bit guest physical address.
using PhysAddr = uint32_t;
// A real-mode far pointer: segment in the high 16 bits, offset in the low 16.
using RealSegOff = uint32_t;
// A host pointer into guest memory.
using HostPt = uint8_t*;

constexpr uint16_t RealSeg(RealSegOff pt) { return uint16_t(pt >> 16); }
constexpr uint16_t RealOff(RealSegOff pt) { return uint16_t(pt & 0xffff); }
constexpr RealSegOff RealMake(uint16_t seg, uint16_t off) { return (RealSegOff(seg) << 16) | off; }
constexpr PhysAddr PhysMake(uint16_t seg, uint16_t off) { return (PhysAddr(seg) << 4) + off; }
constexpr PhysAddr Real2Phys(RealSegOff pt) { return PhysMake(RealSeg(pt), RealOff(pt)); }
