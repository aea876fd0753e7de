// animation_entry/concurrency_function.cc: concurrency(n?), the scheduler's thread limit
// (binding/scheduler.h). lib/animation/threads.js checks n.
#include "animation_entry/animation_module.h"
#include "binding/call.h"
#include "binding/errors.h"
#include "binding/scheduler.h"
#include "binding/values.h"

namespace animation {
namespace {

constexpr uint32_t kMaxThreads = 1024;

// concurrency(n?): sets the limit when n is given (0 the default); the limit in force.
napi_value js_concurrency(napi_env env, napi_callback_info info) {
  binding::CallWith<1> c(env, info);
  if (!c.ready()) return c.fail(c.init_error());
  napi_valuetype type = napi_undefined;
  napi_status s = napi_typeof(env, c.arg(0), &type);
  if (s != napi_ok) return c.fail(binding::OpError{s, "Failed to read the thread count"});
  if (type != napi_undefined) {
    auto n = c.u32(0);
    if (!n.ok()) return c.fail(n.error());
    if (n.value() > kMaxThreads) return c.fail(binding::invalid_arg("Expected 0 to 1024 threads"));
    binding::set_concurrency(n.value());
  }
  return c.finish(binding::u32_value(env, static_cast<uint32_t>(binding::concurrency())));
}

const Export kConcurrency("concurrency", js_concurrency);

}  // namespace
}  // namespace animation
