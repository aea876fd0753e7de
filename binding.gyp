{
  "variables": {
    # GIFSMITH_WERROR=1 (set by .ci/run) makes compiler warnings errors.
    "gifsmith_werror%": "<!(node -p \"process.env.GIFSMITH_WERROR === '1' ? 1 : 0\")",
    # GIFSMITH_PORTABLE=1 (set by `npm run prebuildify`) links the C++ runtime statically and
    # binds the few newer C library symbols to their old versions, so that a prebuilt addon
    # loads on glibc 2.28 and needs no GLIBCXX symbol version (tools/glibc-compat.c).
    "gifsmith_portable%": "<!(node -p \"process.env.GIFSMITH_PORTABLE === '1' ? 1 : 0\")"
  },
  "target_defaults": {
    "conditions": [
      ["gifsmith_werror==1", {
        "cflags": ["-Werror"],
        "cflags_cc": ["-Werror"],
        "xcode_settings": {"GCC_TREAT_WARNINGS_AS_ERRORS": "YES"},
        "msvs_settings": {"VCCLCompilerTool": {"WarnAsError": "true"}}
      }],
      ["gifsmith_portable==1 and OS=='linux'", {
        "ldflags": ["-static-libstdc++", "-Wl,--wrap=pthread_create", "-Wl,--wrap=pthread_join", "-Wl,--wrap=pthread_detach", "-Wl,--wrap=pthread_once", "-Wl,--wrap=pthread_key_create", "-Wl,--wrap=__pthread_key_create", "-Wl,--wrap=pthread_key_delete", "-Wl,--wrap=pthread_getspecific", "-Wl,--wrap=pthread_setspecific", "-Wl,--wrap=pthread_mutex_trylock", "-Wl,--wrap=pthread_rwlock_wrlock", "-Wl,--wrap=pthread_rwlock_rdlock", "-Wl,--wrap=pthread_rwlock_unlock", "-Wl,--wrap=__libc_single_threaded", "-Wl,--wrap=pthread_cond_clockwait", "-Wl,--wrap=arc4random"]
      }]
    ],
    "include_dirs": ["src"],
    "defines": ["NAPI_VERSION=8"],
    "cflags!": ["-fno-exceptions"],
    "cflags_cc!": ["-fno-exceptions", "-std=gnu++17", "-std=gnu++1y", "-O3"],
    "cflags": ["-Wall", "-Wextra", "-O2", "-fvisibility=hidden", "-fPIC"],
    # The warning set of every target (CMakeLists.txt, fuzz/build.sh): -Wconversion as GCC has
    # it for C++, which leaves out the sign conversions clang's includes.
    "cflags_cc": ["-std=c++17", "-Wall", "-Wextra", "-Wconversion", "-Wno-sign-conversion", "-O2", "-fvisibility=hidden", "-fvisibility-inlines-hidden", "-fPIC"],
    "xcode_settings": {
      "GCC_ENABLE_CPP_EXCEPTIONS": "YES",
      "CLANG_CXX_LANGUAGE_STANDARD": "c++17",
      "GCC_SYMBOLS_PRIVATE_EXTERN": "YES",
      "OTHER_CPLUSPLUSFLAGS": ["-O2", "-Wall", "-Wextra", "-Wconversion", "-Wno-sign-conversion"]
    },
    "msvs_settings": { "VCCLCompilerTool": { "ExceptionHandling": 1, "AdditionalOptions": ["/std:c++17", "/w34244", "/w34267"] } }
  },
  "targets": [
    {
      "target_name": "gifcore",
      "type": "static_library",
      "sources": ["<!@(node tools/sources.js core)"]
    },
    {
      "target_name": "napi_helpers",
      "type": "static_library",
      "sources": ["<!@(node tools/sources.js binding)"]
    },
    {
      "target_name": "gifsmith",
      "dependencies": ["gifcore", "napi_helpers"],
      "sources": ["<!@(node tools/sources.js gifsmith)"],
      "conditions": [["gifsmith_portable==1 and OS=='linux'", {"sources": ["tools/glibc-compat.c"]}], ["OS=='linux'", {"ldflags": ["-Wl,--version-script=<(module_root_dir)/src/binding/exports.map"]}]]
    },
    {
      "target_name": "gifsmith_animation",
      "dependencies": ["gifcore", "napi_helpers"],
      "sources": ["<!@(node tools/sources.js animation)"],
      "conditions": [["gifsmith_portable==1 and OS=='linux'", {"sources": ["tools/glibc-compat.c"]}], ["OS=='linux'", {"ldflags": ["-Wl,--version-script=<(module_root_dir)/src/binding/exports.map"]}]]
    }
  ]
}
