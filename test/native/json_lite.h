// test/native/json_lite.h: just enough JSON reading for the corpus manifest (objects,
// arrays, strings with simple escapes, numbers, true/false/null). Test-only.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace gif_test {

// Holds a JSON value as a tree and builds it by recursive descent. parse starts a cursor at 0 and
// hands it by reference to value, which calls itself for array elements and object members and
// string_at for keys and strings; each helper leaves the cursor just past what it consumed. kind
// says which payload field counts, and the others keep their defaults, which the accessors rely
// on.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool b = false;
  double num = 0;
  std::string str;
  std::vector<Json> arr;
  std::map<std::string, Json> obj;

  bool is_null() const { return kind == Null; }
  bool has(const std::string& k) const { return kind == Object && obj.count(k) != 0; }
  // A missing key, or a value that is not an object, gives one shared null, so chained lookups
  // need no check at each step.
  const Json& operator[](const std::string& k) const {
    static const Json null_value;
    auto it = obj.find(k);
    return it == obj.end() ? null_value : it->second;
  }
  // Throws std::out_of_range past the end, unlike the lookup by key.
  const Json& operator[](size_t i) const { return arr.at(i); }
  long integer() const { return static_cast<long>(num); }

  static Json parse(const std::string& text) {
    size_t pos = 0;
    Json v = value(text, pos);
    return v;
  }

 private:
  static void ws(const std::string& s, size_t& p) {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\n' || s[p] == '\r' || s[p] == '\t')) ++p;
  }
  // Expects p on the opening quote.
  static std::string string_at(const std::string& s, size_t& p) {
    std::string out;
    ++p;  // opening quote
    while (p < s.size() && s[p] != '"') {
      char c = s[p++];
      if (c == '\\') {
        char e = s[p++];
        switch (e) {
          case 'n':
            out += '\n';
            break;
          case 't':
            out += '\t';
            break;
          case 'r':
            out += '\r';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'u': {
            const unsigned cp = static_cast<unsigned>(std::stoul(s.substr(p, 4), nullptr, 16));
            p += 4;
            if (cp < 0x80) {
              out += static_cast<char>(cp);
            } else if (cp < 0x800) {
              // Two-byte UTF-8: 00e9 gives 0xC3 0xA9.
              out += static_cast<char>(0xC0 | (cp >> 6));
              out += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
              out += static_cast<char>(0xE0 | (cp >> 12));
              out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
              out += static_cast<char>(0x80 | (cp & 0x3F));
            }
            break;
          }
          // Quote, backslash and slash stand for themselves.
          default:
            out += e;
        }
      } else {
        out += c;
      }
    }
    ++p;  // closing quote
    return out;
  }
  static Json value(const std::string& s, size_t& p) {
    ws(s, p);
    Json v;
    if (p >= s.size()) throw std::runtime_error("json: unexpected end");
    const char c = s[p];
    if (c == '{') {
      v.kind = Object;
      ++p;
      ws(s, p);
      // Checked before the loop, which expects a key first.
      if (s[p] == '}') {
        ++p;
        return v;
      }
      for (;;) {
        ws(s, p);
        std::string k = string_at(s, p);
        ws(s, p);
        ++p;  // colon
        // A repeated key keeps its last value.
        v.obj[k] = value(s, p);
        ws(s, p);
        // Also steps over the comma before the next key.
        if (s[p++] == '}') return v;
      }
    }
    if (c == '[') {
      v.kind = Array;
      ++p;
      ws(s, p);
      if (s[p] == ']') {
        ++p;
        return v;
      }
      for (;;) {
        v.arr.push_back(value(s, p));
        ws(s, p);
        if (s[p++] == ']') return v;
      }
    }
    if (c == '"') {
      v.kind = String;
      v.str = string_at(s, p);
      return v;
    }
    // compare clamps to the text left, so a short tail is simply unequal.
    if (s.compare(p, 4, "true") == 0) {
      v.kind = Bool;
      v.b = true;
      p += 4;
      return v;
    }
    if (s.compare(p, 5, "false") == 0) {
      v.kind = Bool;
      p += 5;
      return v;
    }
    // kind is already Null by default.
    if (s.compare(p, 4, "null") == 0) {
      p += 4;
      return v;
    }
    v.kind = Number;
    char* end = nullptr;
    // strtod finds where the number ends: "12.5," moves p by 4, onto the comma.
    v.num = std::strtod(s.c_str() + p, &end);
    p = static_cast<size_t>(end - s.c_str());
    return v;
  }
};

}  // namespace gif_test
