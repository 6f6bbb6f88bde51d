// Data access of the switch decoders through the paging translation cache:
// a page's host pointer when set (biased: host address = pointer + linear
// address), else the page's handler; only a word at page offset FFFh and a
// dword above FFCh are split, into byte accesses. Entries are read afresh
// on every access.
#pragma once

#include "machine/mem.h"
#include "machine/paging.h"

inline uint8_t mem_readb_inline(LinearAddr a) {
  const HostPt p = paging.tlb.read[a >> 12];
  if (p) return p[a];
  return uint8_t(paging.tlb.readhandler[a >> 12]->readb(a));
}
inline uint16_t mem_readw_inline(LinearAddr a) {
  if ((a & 0xfff) == 0xfff) return mem_unalignedreadw(a);
  const HostPt p = paging.tlb.read[a >> 12];
  if (p) return host_readw(p + a);
  return uint16_t(paging.tlb.readhandler[a >> 12]->readw(a));
}
inline uint32_t mem_readd_inline(LinearAddr a) {
  if ((a & 0xfff) > 0xffc) return mem_unalignedreadd(a);
  const HostPt p = paging.tlb.read[a >> 12];
  if (p) return host_readd(p + a);
  return uint32_t(paging.tlb.readhandler[a >> 12]->readd(a));
}
inline void mem_writeb_inline(LinearAddr a, uint8_t v) {
  const HostPt p = paging.tlb.write[a >> 12];
  if (p) p[a] = v;
  else paging.tlb.writehandler[a >> 12]->writeb(a, v);
}
inline void mem_writew_inline(LinearAddr a, uint16_t v) {
  if ((a & 0xfff) == 0xfff) return mem_unalignedwritew(a, v);
  const HostPt p = paging.tlb.write[a >> 12];
  if (p) host_writew(p + a, v);
  else paging.tlb.writehandler[a >> 12]->writew(a, v);
}
inline void mem_writed_inline(LinearAddr a, uint32_t v) {
  if ((a & 0xfff) > 0xffc) return mem_unalignedwrited(a, v);
  const HostPt p = paging.tlb.write[a >> 12];
  if (p) host_writed(p + a, v);
  else paging.tlb.writehandler[a >> 12]->writed(a, v);
}

// The accessors by operand type, for code templated on it.
struct InlineMemory {
  template <class T> static T read(LinearAddr a) {
    if constexpr (sizeof(T) == 1) return mem_readb_inline(a);
    else if constexpr (sizeof(T) == 2) return mem_readw_inline(a);
    else return mem_readd_inline(a);
  }
  template <class T> static void write(LinearAddr a, T v) {
    if constexpr (sizeof(T) == 1) mem_writeb_inline(a, v);
    else if constexpr (sizeof(T) == 2) mem_writew_inline(a, v);
    else mem_writed_inline(a, v);
  }
};
