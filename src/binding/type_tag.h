// binding/type_tag.h: the type tags that mark which native record or state an object carries.
// Each is drawn at random when the addon loads, never written into the source: two copies of
// the addon loaded into one process (two installs, or two versions) then never take each
// other's objects for their own, whose records they could not read.
#pragma once

#include <node_api.h>

namespace binding {

// 128 random bits; a different tag on every call.
napi_type_tag random_type_tag();

}  // namespace binding
