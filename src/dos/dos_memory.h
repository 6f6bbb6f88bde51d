// DOS memory management: the memory control block chain of conventional
// memory and the upper memory blocks.
#pragma once

#include <cstdint>

constexpr uint16_t UMB_START_SEG = 0x9fff;

// The IRET at 0070:00F4 for INT 1-4 and 0Fh, and the initial chain from
// 016Fh.
void DOS_SetupMemory();
// Merges adjacent free blocks; false (error 7) on a corrupt chain.
bool DOS_CompressMemory();
// Allocates *blocks paragraphs by the strategy; on failure error 8 and the
// largest free size in *blocks (error 7 and 0 on a corrupt chain).
bool DOS_AllocateMemory(uint16_t* segment, uint16_t* blocks);
// Resizes the block at segment and gives it to the current PSP; error 7
// without an MCB, error 8 with the largest possible size in *blocks (the
// block then stays grown to that size).
bool DOS_ResizeMemory(uint16_t segment, uint16_t* blocks);
// Marks the block free (error 9 for a bad address).
bool DOS_FreeMemory(uint16_t segment);
// Frees every block a PSP owns, in conventional and upper memory.
void DOS_FreeProcessMemory(uint16_t pspseg);
uint16_t DOS_GetMemAllocStrategy();
bool DOS_SetMemAllocStrategy(uint16_t strat);
// The upper memory chain from 9FFFh (D000h up), or none.
void DOS_BuildUMBChain(bool umb_active, bool ems_active);
bool DOS_LinkUMBsToMemChain(uint16_t linkstate);
