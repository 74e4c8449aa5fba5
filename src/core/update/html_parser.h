#pragma once
// A small HTML tag scanner for the update server's folder listing, and the
// tag handler that keeps the tags naming installers and release notes.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vortalis {

class TjsFastHTMLParser {
 public:
  using TOnFoundTag = std::function<void(std::string_view tag)>;
  using TOnFoundText = std::function<void(std::string_view text)>;

  virtual ~TjsFastHTMLParser() = default;

  // Scans Raw: every tag, from "<" to its ">" inclusive, goes to OnFoundTag
  // in document order, the text between tags to OnFoundText. A ">" inside a
  // quoted attribute value (single or double quotes) does not end a tag; a
  // comment ends at "-->". A "<" not followed by a letter, "/", "!" or "?"
  // is text, and so is a tag that never ends.
  void Exec();

  TOnFoundTag OnFoundTag;
  TOnFoundText OnFoundText;
  std::string Raw;
};

class TMyHTMLParser : public TjsFastHTMLParser {
 public:
  struct TKeptTag {
    std::string text;
    bool setup = false;  // kept for product + "_Setup"; otherwise for product + "_Notes"
  };

  explicit TMyHTMLParser(const std::string& product);

  // The kept tags in document order; a tag that names both words is kept
  // twice. Comments are never kept.
  std::vector<TKeptTag> Tags;

 private:
  void FoundTag(std::string_view tag);

  std::string fSetupWord, fNotesWord;  // upper case
};

}  // namespace vortalis
