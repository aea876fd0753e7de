// binding/module.cc: the registry's storage and the module entry, the one exported symbol.
// Each environment (main thread, every worker) gets its own functions, enumerations, classes
// and constructor table; the table lives in the environment's instance data.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "binding/block.h"
#include "binding/errors.h"
#include "binding/guard.h"
#include "binding/instance.h"
#include "binding/registry.h"
#include "binding/registry_check.h"

namespace binding {
namespace {

struct ExportEntry {
  const char* js_name;
  Definer definer;
};
struct ClassContribution {
  const char* name;
  std::vector<Property> properties;
};

// Function-local statics: registrars in other translation units may run before this file's
// own globals would be initialised.
std::shared_mutex& exports_lock() {
  static std::shared_mutex m;
  return m;
}
std::map<int, ExportEntry>& export_entries() {
  static std::map<int, ExportEntry> m;
  return m;
}
// Every registrar's position, repeated ones included, for the check at load time.
std::mutex& positions_lock() {
  static std::mutex m;
  return m;
}
std::vector<Registration>& registrations() {
  static std::vector<Registration> v;
  return v;
}
void note_position(int position, const char* name) {
  std::lock_guard<std::mutex> lock(positions_lock());
  registrations().push_back({position, name});
}

std::mutex& classes_lock() {
  static std::mutex m;
  return m;
}
std::map<int, ClassContribution>& class_contributions() {
  static std::map<int, ClassContribution> m;
  return m;
}

// Every class's constructor: while native code makes an instance (a factory, a method that
// returns one), the constructor does nothing and the maker attaches the record.
napi_value class_constructor(napi_env env, napi_callback_info info) {
  if (factory_flag()) return nullptr;
  return detail::guarded_method(env, info);
}

napi_property_descriptor descriptor_of(const Property& p) {
  return guarded_descriptor(p.name, p.method, p.getter, p.setter, p.attributes, p.oom_prefix);
}

std::atomic<bool> g_first_pending{true};
std::atomic<bool> g_first_done{false};

struct EnvState {
  std::unordered_map<std::string, napi_ref> constructors;
  BlockStore blocks;
};

void delete_env_state(napi_env, void* data, void*) { delete static_cast<EnvState*>(data); }

void define_exports(napi_env env, napi_value exports) {
  std::unique_lock<std::shared_mutex> lock(exports_lock());
  for (auto& [position, entry] : export_entries()) {
    Result<napi_value> value = entry.definer(env);
    if (!value.ok()) {
      throw_error(env, std::move(value.error()));
      continue;
    }
    napi_status s = napi_set_named_property(env, exports, entry.js_name, value.value());
    if (s != napi_ok) {
      throw_error(env,
                  OpError{s, std::string("Failed to register export `") + entry.js_name + "`"});
    }
  }
}

// Merges contributions of each class in registration order; classes come in the order of
// their first contribution.
std::vector<ClassContribution> merged_classes() {
  std::lock_guard<std::mutex> lock(classes_lock());
  std::vector<ClassContribution> out;
  for (auto& [position, c] : class_contributions()) {
    ClassContribution* target = nullptr;
    for (auto& o : out) {
      if (std::string(o.name) == c.name) target = &o;
    }
    if (!target) {
      out.push_back({c.name, {}});
      target = &out.back();
    }
    target->properties.insert(target->properties.end(), c.properties.begin(), c.properties.end());
  }
  return out;
}

napi_value no_constructor(napi_env env, napi_callback_info) {
  napi_throw_error(env, nullptr, "Class contains no `constructor`, can not new it!");
  return nullptr;
}

// Static members go to napi_define_class. Instance members are defined on the prototype
// object afterwards, in list order: Node gives methods declared to napi_define_class a V8
// signature, which throws "Illegal invocation" for a foreign `this` before the callback
// runs, whereas methods defined on an object have none and reach the receiver check.
void define_classes(napi_env env, napi_value exports, EnvState& state) {
  for (const ClassContribution& c : merged_classes()) {
    void* ctor = nullptr;
    std::vector<napi_property_descriptor> statics, members;
    for (const Property& p : c.properties) {
      if (p.is_constructor) {
        if (!ctor) ctor = detail::guard_data(p.method, nullptr, nullptr, p.oom_prefix);
        continue;
      }
      auto& to = (p.attributes & napi_static) ? statics : members;
      to.push_back(descriptor_of(p));
    }
    if (!ctor) ctor = detail::guard_data(no_constructor, nullptr, nullptr, nullptr);
    const std::string failure = std::string("Failed to register class `") + c.name +
                                "` generate by struct `" + c.name + "`";
    napi_value cls, proto;
    napi_status s = napi_define_class(env, c.name, NAPI_AUTO_LENGTH, class_constructor, ctor,
                                      statics.size(), statics.data(), &cls);
    if (s == napi_ok) s = napi_get_named_property(env, cls, "prototype", &proto);
    // Named function values, so that methods keep their names as before.
    for (auto& d : members) {
      if (s != napi_ok || !d.method) continue;
      s = napi_create_function(env, d.utf8name, NAPI_AUTO_LENGTH, d.method, d.data, &d.value);
      d.method = nullptr;
      d.data = nullptr;
    }
    if (s == napi_ok && !members.empty()) {
      s = napi_define_properties(env, proto, members.size(), members.data());
    }
    if (s != napi_ok) {
      throw_error(env, OpError{s, failure});
      continue;
    }
    napi_ref ref;
    if (napi_create_reference(env, cls, 1, &ref) == napi_ok) state.constructors[c.name] = ref;
    s = napi_set_named_property(env, exports, c.name, cls);
    if (s != napi_ok) throw_error(env, OpError{s, failure});
  }
}

}  // namespace

ExportRegistrar::ExportRegistrar(int position, const char* js_name, Definer definer) {
  note_position(position, js_name);
  std::unique_lock<std::shared_mutex> lock(exports_lock());
  export_entries()[position] = ExportEntry{js_name, definer};
}

ClassRegistrar::ClassRegistrar(int position, const char* name,
                               std::initializer_list<Property> properties) {
  note_position(position, name);
  std::lock_guard<std::mutex> lock(classes_lock());
  class_contributions()[position] = ClassContribution{name, properties};
}

Result<napi_value> define_function(napi_env env, const char* js_name, const char* internal_name,
                                   napi_callback cb, const char* oom_prefix) {
  napi_value fn;
  napi_status s = create_guarded_function(env, js_name, cb, oom_prefix, &fn);
  if (s != napi_ok) {
    return OpError{s, std::string("Failed to register function `") + internal_name + "`"};
  }
  return fn;
}

Result<napi_value> define_enum(napi_env env, const char* enum_name,
                               std::initializer_list<EnumMember> members) {
  napi_value object;
  napi_status s = napi_create_object(env, &object);
  if (s != napi_ok) return OpError{s, "Failed to create napi object"};
  for (const EnumMember& m : members) {
    napi_value v;
    s = napi_create_int32(env, m.value, &v);
    if (s == napi_ok) s = napi_set_named_property(env, object, m.name, v);
    if (s != napi_ok) return OpError{s, std::string("Failed to defined enum `") + enum_name + "`"};
  }
  return object;
}

const BlockStore* block_store(napi_env env) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok || !data) return nullptr;
  return &static_cast<EnvState*>(data)->blocks;
}

napi_ref lookup_constructor(napi_env env, const char* class_name) {
  void* data = nullptr;
  if (napi_get_instance_data(env, &data) != napi_ok || !data) return nullptr;
  auto& ctors = static_cast<EnvState*>(data)->constructors;
  auto it = ctors.find(class_name);
  return it == ctors.end() ? nullptr : it->second;
}

}  // namespace binding

// NAPI_MODULE_EXPORT: dllexport with MSVC, default visibility elsewhere; the rest is hidden.
extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  using namespace binding;
  // The first environment registers alone; any other waits until it has finished.
  bool expected = true;
  if (!g_first_pending.compare_exchange_strong(expected, false)) {
    while (!g_first_done.load(std::memory_order_acquire)) std::this_thread::yield();
  }
  // Loading runs under the same rule as every call: running out of memory is an Error.
  try {
    // A registry whose positions are repeated, missing or out of range would give JavaScript
    // another export order, or lose an export: the module refuses to load.
    std::string faults;
    {
      std::lock_guard<std::mutex> lock(positions_lock());
      faults = registry_faults(registrations(), kRegistryPositions);
    }
    if (!faults.empty()) {
      napi_throw_error(env, "GenericFailure",
                       ("gifsmith: broken export registry: " + faults).c_str());
    } else {
      auto state = std::make_unique<EnvState>();
      napi_status s = create_block_store(env, state->blocks);
      if (s != napi_ok) throw_error(env, OpError{s, "Failed to create the record store"});
      define_exports(env, exports);
      define_classes(env, exports, *state);
      // The constructor references stay for the environment's life: never unreferenced.
      if (napi_set_instance_data(env, state.get(), delete_env_state, nullptr) == napi_ok) {
        state.release();
      }
    }
  } catch (const std::exception&) {
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) != napi_ok || !pending) {
      napi_throw_error(env, "GenericFailure", "out of memory");
    }
  }
  g_first_done.store(true, std::memory_order_release);
  return exports;
}
