// Coroutines that carry the emulation beside the host's thread.
//
// A coroutine runs on its own stack and gives up control only by switching
// to another one; nothing runs in parallel. The host's thread becomes a
// coroutine the first time co_active is called. The context switch is a few
// lines of assembly for x86-64 and aarch64 (no ucontext, which tvOS lacks);
// built with AddressSanitizer, every switch is announced to it.
#pragma once

#include <cstddef>

using cothread_t = void*;

// The running coroutine (the host's thread until a switch).
cothread_t co_active();
// A new coroutine that will run entry on a stack of stack_size bytes at its
// first switch. entry must not return; should it, the coroutine switches
// back to the one that last switched into it, and does so again whenever it
// is resumed. Null when the stack cannot be had.
cothread_t co_create(size_t stack_size, void (*entry)());
// Frees a coroutine that is not running. The host's thread is never freed.
void co_delete(cothread_t thread);
// Suspends the running coroutine and resumes thread where it last stopped.
void co_switch(cothread_t thread);
