#include "core/update/html_parser.h"

#include <cctype>

#include "core/base/text_codec.h"

namespace vortalis {

namespace {

bool StartsTag(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '/' || c == '!' || c == '?'; }

// Index of the ">" that ends the tag starting at `b`, or npos.
std::size_t TagEnd(std::string_view raw, std::size_t b) {
  if (raw.substr(b, 4) == "<!--") {
    const std::size_t e = raw.find("-->", b + 4);
    return e == std::string_view::npos ? e : e + 2;
  }
  char quote = 0;
  for (std::size_t i = b + 1; i < raw.size(); ++i) {
    const char c = raw[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

void TjsFastHTMLParser::Exec() {
  const std::string_view raw = Raw;
  auto text = [&](std::size_t b, std::size_t e) {
    if (e > b && OnFoundText) OnFoundText(raw.substr(b, e - b));
  };
  std::size_t textStart = 0, i = 0;
  while (i + 1 < raw.size()) {
    if (raw[i] != '<' || !StartsTag(raw[i + 1])) {
      ++i;
      continue;
    }
    const std::size_t end = TagEnd(raw, i);
    if (end == std::string_view::npos) break;
    text(textStart, i);
    if (OnFoundTag) OnFoundTag(raw.substr(i, end + 1 - i));
    i = textStart = end + 1;
  }
  text(textStart, raw.size());
}

TMyHTMLParser::TMyHTMLParser(const std::string& product)
    : fSetupWord(UpperCase(product + "_Setup")), fNotesWord(UpperCase(product + "_Notes")) {
  OnFoundTag = [this](std::string_view tag) { FoundTag(tag); };
}

void TMyHTMLParser::FoundTag(std::string_view tag) {
  // What a comment holds is not offered, however much it looks like a link.
  if (tag.starts_with("<!--")) return;
  const std::string upper = UpperCase(tag);
  if (upper.find(fSetupWord) != std::string::npos) Tags.push_back({std::string(tag), true});
  if (upper.find(fNotesWord) != std::string::npos) Tags.push_back({std::string(tag), false});
}

}  // namespace vortalis
