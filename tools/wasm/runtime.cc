// tools/wasm/runtime.cc: linked into the WebAssembly build only; what the C++ runtime for
// wasm32-wasip1 leaves out.
//
// It is built without exception support, so the build compiles with -fignore-exceptions:
// `try` blocks run as plain blocks and their handlers are never entered. A `throw` (the codec
// throws std::bad_alloc when memory runs out) lands here and stops the instance with a trap,
// which JavaScript sees as a WebAssembly.RuntimeError.
//
// It has no threads either: the one thread's thread_local objects live as long as the
// instance, so their destructors need not be queued.
#include <cstddef>

extern "C" {

void* __cxa_allocate_exception(size_t) noexcept { __builtin_trap(); }

[[noreturn]] void __cxa_throw(void*, void*, void (*)(void*)) { __builtin_trap(); }

int __cxa_thread_atexit(void (*)(void*), void*, void*) noexcept { return 0; }

}  // extern "C"
