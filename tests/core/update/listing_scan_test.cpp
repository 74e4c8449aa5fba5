// The pieces of the listing scan: version comparison, the HTML tag scanner
// and the tag handler, and the SHA-256 digest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/update/html_parser.h"
#include "core/update/sha256.h"
#include "core/update/version_compare.h"

namespace vortalis {
namespace {

TEST(VersionCompare, Table) {
  struct Case {
    const char *candidate, *reference;
    int expected;
  };
  const Case cases[] = {
      {"11.23", "11.22", 1},
      {"11.21", "11.22", -1},
      {"11.22", "11.22", 0},
      {"11.22.1", "11.22", 0},  // only the pieces both have count
      {"11.22", "11.22.9", 0},
      {"12", "11.99", 1},
      {"11.100", "11.99", 1},  // numbers, not text
      {"011.22", "11.22", 0},
      {"123456789012345678901234567890.1", "123456789012345678901234567889.9", 1},  // no overflow
      {"11.x", "11.22", -2},
      {"11.22", "11.2a", -2},
      {"11..22", "11.22", -2},
      {"", "11.22", -2},
      {"11.22", " 11.22", -2},
      {"12.beta", "11.22", 1},  // decided before the piece that is no number
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompareVersions(c.candidate, c.reference), c.expected) << c.candidate << " vs " << c.reference;
}

TEST(VersionCompare, VersionOfATagIsItsDigitOnlyPieces) {
  EXPECT_EQ(VersionOfTag("<a href=\"vortalis_Setup.11.23.run\">"), "11.23");
  EXPECT_EQ(VersionOfTag("<a href=\"vortalis_Setup.2.0.1.x86_64.deb\">"), "2.0.1");
  EXPECT_EQ(VersionOfTag("<a href=\"vortalis_Setup.v11.exe\">"), "");
  EXPECT_EQ(VersionOfTag("<a href=\"vortalis_Setup.exe\">"), "");
}

struct Scanned {
  std::vector<std::string> tags, texts;
};

Scanned Scan(const std::string& html) {
  Scanned s;
  TjsFastHTMLParser p;
  p.OnFoundTag = [&](std::string_view t) { s.tags.emplace_back(t); };
  p.OnFoundText = [&](std::string_view t) { s.texts.emplace_back(t); };
  p.Raw = html;
  p.Exec();
  return s;
}

TEST(TagScanner, TagsAndTextInDocumentOrder) {
  struct Case {
    std::string html;
    std::vector<std::string> tags, texts;
  };
  const Case cases[] = {
      {"<p>a<b>c</b></p>", {"<p>", "<b>", "</b>", "</p>"}, {"a", "c"}},
      // A ">" inside a quoted value does not end the tag, with either quote.
      {"x<a href=\"a>b\" title='c>d'>y</a>", {"<a href=\"a>b\" title='c>d'>", "</a>"}, {"x", "y"}},
      // A comment ends at "-->" even with a quote or ">" inside it.
      {"<!-- it's > here -->z<br>", {"<!-- it's > here -->", "<br>"}, {"z"}},
      // "<" before a blank or a digit is text.
      {"1 < 2 <3 <i>", {"<i>"}, {"1 < 2 <3 "}},
      // A tag that never ends is text, and so is everything after it.
      {"a<b>c<a href=\"x>", {"<b>"}, {"a", "c<a href=\"x>"}},
      {"<a href=\"x\"", {}, {"<a href=\"x\""}},
      {"tail<", {}, {"tail<"}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    const Scanned s = Scan(c.html);
    EXPECT_EQ(s.tags, c.tags) << c.html;
    EXPECT_EQ(s.texts, c.texts) << c.html;
  }
}

TEST(TagScanner, HandlerKeepsInstallerAndNotesTagsIgnoringCase) {
  TMyHTMLParser p("vortalis");
  p.Raw =
      "<html><a href=\"VORTALIS_SETUP.11.23.run\">x</a><img src=\"/icons/a.gif\">"
      "<a href=\"vortalis_Notes.txt\">n</a><a href=\"vortalis_Setup_vortalis_Notes.9\">"
      "<a href=\"other_Setup.99.run\">"
      // A link commented out is no link.
      "<!-- <a href=\"vortalis_Setup.99.0.run\">withdrawn</a> -->";
  p.Exec();
  ASSERT_EQ(p.Tags.size(), 4u);
  EXPECT_EQ(p.Tags[0].text, "<a href=\"VORTALIS_SETUP.11.23.run\">");
  EXPECT_TRUE(p.Tags[0].setup);
  EXPECT_EQ(p.Tags[1].text, "<a href=\"vortalis_Notes.txt\">");
  EXPECT_FALSE(p.Tags[1].setup);
  // One tag naming both words is kept twice.
  EXPECT_EQ(p.Tags[2].text, p.Tags[3].text);
  EXPECT_TRUE(p.Tags[2].setup);
  EXPECT_FALSE(p.Tags[3].setup);
}

TEST(Sha256, KnownDigestsWhateverThePieces) {
  auto digest = [](const std::string& text, std::size_t piece) {
    TSha256 h;
    for (std::size_t at = 0; at < text.size(); at += piece) h.Update(std::string_view(text).substr(at, piece));
    return h.HexDigest();
  };
  const std::string abc56 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  for (std::size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
    EXPECT_EQ(digest("", piece), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest("abc", piece), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest(abc56, piece), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  }
  EXPECT_EQ(digest(std::string(1000000, 'a'), 4096),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace vortalis
