{
  "variables": {
    # GIFSMITH_WERROR=1 (set by .ci/run) makes compiler warnings errors.
    "gifsmith_werror%": "<!(node -p \"process.env.GIFSMITH_WERROR === '1' ? 1 : 0\")"
  },
  "target_defaults": {
    "conditions": [
      ["gifsmith_werror==1", {
        "cflags": ["-Werror"],
        "cflags_cc": ["-Werror"],
        "xcode_settings": {"GCC_TREAT_WARNINGS_AS_ERRORS": "YES"},
        "msvs_settings": {"VCCLCompilerTool": {"WarnAsError": "true"}}
      }]
    ],
    "include_dirs": ["src"],
    "defines": ["NAPI_VERSION=8"],
    "cflags!": ["-fno-exceptions"],
    "cflags_cc!": ["-fno-exceptions", "-std=gnu++17", "-std=gnu++1y", "-O3"],
    "cflags": ["-Wall", "-Wextra", "-O2", "-fvisibility=hidden", "-fPIC"],
    "cflags_cc": ["-std=c++17", "-Wall", "-Wextra", "-O2", "-fvisibility=hidden", "-fvisibility-inlines-hidden", "-fPIC"],
    "xcode_settings": {
      "GCC_ENABLE_CPP_EXCEPTIONS": "YES",
      "CLANG_CXX_LANGUAGE_STANDARD": "c++17",
      "GCC_SYMBOLS_PRIVATE_EXTERN": "YES",
      "OTHER_CPLUSPLUSFLAGS": ["-O2", "-Wall", "-Wextra"]
    },
    "msvs_settings": { "VCCLCompilerTool": { "ExceptionHandling": 1, "AdditionalOptions": ["/std:c++17"] } }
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
      "conditions": [["OS=='linux'", {"ldflags": ["-Wl,--version-script=<(module_root_dir)/src/binding/exports.map"]}]]
    },
    {
      "target_name": "gifsmith_animation",
      "dependencies": ["gifcore", "napi_helpers"],
      "sources": ["<!@(node tools/sources.js animation)"],
      "conditions": [["OS=='linux'", {"ldflags": ["-Wl,--version-script=<(module_root_dir)/src/binding/exports.map"]}]]
    }
  ]
}
