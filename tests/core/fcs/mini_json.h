#pragma once
// Just enough JSON for expected.json of the FCS fixtures: objects, arrays,
// strings (with escapes), numbers, true, false, null. Throws on bad input.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vortalis::testing {

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;  // in document order

  const JsonValue* Find(std::string_view key) const {
    for (const auto& [k, v] : members)
      if (k == key) return &v;
    return nullptr;
  }
  const JsonValue& operator[](std::string_view key) const {
    const JsonValue* v = Find(key);
    if (!v) throw std::runtime_error("JSON: no member " + std::string(key));
    return *v;
  }
};

class JsonParser {
 public:
  static JsonValue Parse(std::string_view text) {
    JsonParser p(text);
    JsonValue v = p.Value();
    p.Blank();
    if (p.fPos != text.size()) p.Fail("trailing characters");
    return v;
  }

 private:
  explicit JsonParser(std::string_view t) : fText(t) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at " + std::to_string(fPos));
  }
  void Blank() {
    while (fPos < fText.size() &&
           (fText[fPos] == ' ' || fText[fPos] == '\n' || fText[fPos] == '\r' || fText[fPos] == '\t'))
      ++fPos;
  }
  char Peek() {
    Blank();
    if (fPos >= fText.size()) Fail("unexpected end");
    return fText[fPos];
  }
  void Expect(char c) {
    if (Peek() != c) Fail(std::string("expected ") + c);
    ++fPos;
  }
  bool Word(std::string_view w) {
    if (fText.substr(fPos, w.size()) != w) return false;
    fPos += w.size();
    return true;
  }

  JsonValue Value() {
    JsonValue v;
    const char c = Peek();
    if (c == '{') {
      v.kind = JsonValue::Kind::Object;
      ++fPos;
      if (Peek() == '}') return ++fPos, v;
      while (true) {
        std::string key = String();
        Expect(':');
        v.members.emplace_back(std::move(key), Value());
        if (Peek() == ',') {
          ++fPos;
          continue;
        }
        Expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = JsonValue::Kind::Array;
      ++fPos;
      if (Peek() == ']') return ++fPos, v;
      while (true) {
        v.items.push_back(Value());
        if (Peek() == ',') {
          ++fPos;
          continue;
        }
        Expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = JsonValue::Kind::String;
      v.text = String();
      return v;
    }
    if (Word("true")) {
      v.kind = JsonValue::Kind::Bool;
      v.boolean = true;
      return v;
    }
    if (Word("false")) {
      v.kind = JsonValue::Kind::Bool;
      return v;
    }
    if (Word("null")) return v;
    std::size_t end = fPos;
    while (end < fText.size() && std::string_view("+-0123456789.eE").find(fText[end]) != std::string_view::npos) ++end;
    if (end == fPos) Fail("unexpected character");
    v.kind = JsonValue::Kind::Number;
    v.number = std::stod(std::string(fText.substr(fPos, end - fPos)));
    fPos = end;
    return v;
  }

  std::string String() {
    Expect('"');
    std::string s;
    while (true) {
      if (fPos >= fText.size()) Fail("unterminated string");
      const char c = fText[fPos++];
      if (c == '"') return s;
      if (c != '\\') {
        s.push_back(c);
        continue;
      }
      if (fPos >= fText.size()) Fail("bad escape");
      const char e = fText[fPos++];
      switch (e) {
        case 'n':
          s.push_back('\n');
          break;
        case 't':
          s.push_back('\t');
          break;
        case 'r':
          s.push_back('\r');
          break;
        case 'b':
          s.push_back('\b');
          break;
        case 'f':
          s.push_back('\f');
          break;
        case 'u': {
          if (fPos + 4 > fText.size()) Fail("bad \\u escape");
          const unsigned cp = static_cast<unsigned>(std::stoul(std::string(fText.substr(fPos, 4)), nullptr, 16));
          fPos += 4;
          // Enough for the fixtures: code points of the Basic Multilingual Plane.
          if (cp < 0x80)
            s.push_back(static_cast<char>(cp));
          else if (cp < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
          } else {
            s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
          }
          break;
        }
        default:
          s.push_back(e);
      }
    }
  }

  std::string_view fText;
  std::size_t fPos = 0;
};

}  // namespace vortalis::testing
