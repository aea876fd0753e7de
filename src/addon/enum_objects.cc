// addon/enum_objects.cc: the two enumeration objects, ColorOutput (decoded pixel layouts) and
// DisposalMethod (GIF89a disposal methods).
#include "binding/registry.h"

namespace {

const binding::ExportRegistrar kColorOutput(8, "ColorOutput", [](napi_env env) {
  return binding::define_enum(env, "ColorOutput", {{"Rgba", 0}, {"IndexedPixels", 1}});
});

const binding::ExportRegistrar kDisposalMethod(9, "DisposalMethod", [](napi_env env) {
  return binding::define_enum(env, "DisposalMethod",
                              {{"Any", 0}, {"Keep", 1}, {"Background", 2}, {"Previous", 3}});
});

}  // namespace
