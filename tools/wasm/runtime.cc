// tools/wasm/runtime.cc: linked into the WebAssembly build only; what the C++ runtime for
// wasm32-wasip1 leaves out.
//
// It is built without exception support, so the build compiles with -fignore-exceptions:
// `try` blocks run as plain blocks and their handlers are never entered. A `throw` (the codec
// throws std::bad_alloc when memory runs out) lands here, and so does libc++'s own (operator
// new out of memory): the loader is told what was thrown
// (out of memory or not), and the instance stops with a trap, which the loader
// (lib/wasm/instance.js) turns into the Error the native addon gives, before it makes a new
// instance for the next call.
//
// It has no threads either: the one thread's thread_local objects live as long as the
// instance, so their destructors need not be queued.
#include <__verbose_abort>
#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>
#include <typeinfo>

// Imported from the loader: a C++ exception is being thrown; 1 when it says memory ran out.
__attribute__((import_module("gifsmith"), import_name("thrown"))) extern "C" void gifsmith_thrown(
    int out_of_memory);

namespace {

// Where the one exception object is made: the heap may be what ran out.
alignas(16) unsigned char exception_room[256];

bool out_of_memory(const std::type_info& type) {
  return type == typeid(std::bad_alloc) || type == typeid(std::bad_array_new_length) ||
         type == typeid(std::length_error);
}

// operator new, out of memory, calls the new handler (where it would throw without one,
// which libc++abi, built without exceptions, makes an abort): report and stop.
[[noreturn]] void no_memory() {
  gifsmith_thrown(1);
  __builtin_trap();
}
const std::new_handler installed = std::set_new_handler(no_memory);

}  // namespace

// Where libc++, built without exceptions, goes instead of throwing (operator new out of
// memory, a vector asked for more than it can hold): the same report as __cxa_throw's.
namespace std {
[[noreturn]] void __libcpp_verbose_abort(const char* format, ...) noexcept {
  const bool oom = std::strncmp(format, "bad_alloc", 9) == 0 ||
                   std::strncmp(format, "bad_array_new_length", 20) == 0 ||
                   std::strncmp(format, "length_error", 12) == 0;
  gifsmith_thrown(oom ? 1 : 0);
  __builtin_trap();
}
}  // namespace std

extern "C" {

void* __cxa_allocate_exception(size_t size) noexcept {
  if (size > sizeof(exception_room)) __builtin_trap();
  return exception_room;
}

[[noreturn]] void __cxa_throw(void*, void* type, void (*)(void*)) {
  gifsmith_thrown(type != nullptr && out_of_memory(*static_cast<const std::type_info*>(type)) ? 1
                                                                                              : 0);
  __builtin_trap();
}

int __cxa_thread_atexit(void (*)(void*), void*, void*) noexcept { return 0; }

}  // extern "C"
