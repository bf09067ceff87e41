#include "state/xml_texts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using state::aws::kMaxXmlDepth;
using state::aws::xml_texts;

std::string nested(std::size_t depth, const std::string& inner = "x") {
  std::string open, close;
  for (std::size_t i = 0; i < depth; ++i) {
    open += "<E>";
    close += "</E>";
  }
  return open + inner + close;
}

TEST(XmlTexts, ReadsTextsByPathWithEntitiesDecoded) {
  auto texts = xml_texts(
      "<?xml version=\"1.0\"?><R xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\"><A><B>one &amp; two</B>"
      "<C>&lt;x&gt;</C></A><A><B> more</B></A></R>");
  ASSERT_TRUE(texts);
  EXPECT_EQ((*texts)["R/A/B"], "one & two more");
  EXPECT_EQ((*texts)["R/A/C"], "<x>");
  EXPECT_EQ(texts->count("R/B"), 0u);
}

TEST(XmlTexts, RefusesWhatIsNotAWellFormedDocumentOfBoundedDepth) {
  for (const std::string& bad : {std::string("<A><B></A>"), std::string("<A>&bogus;</A>"), std::string("<A>"),
                                 nested(kMaxXmlDepth + 1), nested(20000)}) {
    EXPECT_FALSE(xml_texts(bad)) << bad.substr(0, 40);
  }
  auto deepest = xml_texts(nested(kMaxXmlDepth, "deep"));
  ASSERT_TRUE(deepest);
  EXPECT_EQ(deepest->size(), 1u);
  EXPECT_EQ(deepest->begin()->second, "deep");
}

TEST(XmlTexts, ReadsAWideAnswerWhole) {
  std::string xml = "<R>";
  for (int i = 0; i < 20000; ++i) xml += "<Item><Name>n</Name></Item>";
  xml += "</R>";
  auto texts = xml_texts(xml);
  ASSERT_TRUE(texts);
  EXPECT_EQ((*texts)["R/Item/Name"].size(), 20000u);
}

// Every text is kept under its element path: an answer of a long element name
// around many differently named elements would otherwise keep one copy of the
// long name per element (here 16 KB times 20000: over 300 MB from 250 KB; a
// one-megabyte answer could ask for gigabytes).
TEST(XmlTexts, RefusesPathsLongerThanTheLimitInsteadOfGrowingWithThem) {
  const std::string long_name(16u * 1024, 'L');
  std::string xml = "<" + long_name + ">";
  for (int i = 0; i < 20000; ++i) {
    xml += "<a" + std::to_string(i) + ">x</a" + std::to_string(i) + ">";
  }
  xml += "</" + long_name + ">";
  EXPECT_FALSE(xml_texts(xml));

  const std::string at_limit(state::aws::kMaxXmlPath - 2, 'N');
  auto texts = xml_texts("<" + at_limit + "><B>ok</B></" + at_limit + ">");
  ASSERT_TRUE(texts);
  EXPECT_EQ((*texts)[at_limit + "/B"], "ok");
  EXPECT_FALSE(xml_texts("<" + at_limit + "><BC>no</BC></" + at_limit + ">"));
}

}  // namespace
