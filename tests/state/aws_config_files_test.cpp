// The resolver's reader of the AWS shared configuration files.
#include "state/aws_config_files.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using state::aws::ConfigSection;
using state::aws::Settings;
using state::aws::SharedConfigFiles;
using Sections = std::map<std::string, ConfigSection>;

// One table-driven parse case: the raw file text and the exact section map expected back. PrintTo
// prints only the label, so a failing case is reported by its name rather than by its whole
// contents.
struct ParseCase {
  const char* label;
  std::string text;
  Sections expected;
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }
};

class ParseSharedConfig : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseSharedConfig, ReadsSectionsKeysAndSubSettings) {
  EXPECT_EQ(state::aws::parse_shared_config(GetParam().text), GetParam().expected);
}

// Builds an expected ConfigSection from its flat key values plus, for keys whose value is an
// indented block, a map from that parent key to its nested settings.
ConfigSection keys(Settings settings, std::map<std::string, Settings> sub = {}) { return {std::move(settings), std::move(sub)}; }

// Each label becomes the test name through the lambda below, so labels must be unique and use only
// identifier characters. The cases pin down several rules. A comment marker counts only at the
// start of a line or after white space, so "a#b;c" is kept. An indented line right after a header
// is a new key, not a continuation. A parent key with nested settings keeps "" as its flat value.
// A later flat "s = flat" drops the earlier nested block for s. Input that is not valid UTF-8
// yields no sections at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSharedConfig,
    testing::Values(
        ParseCase{"keys_trimmed_split_at_first_equals", "[a]\n  k =  v = w  \nx=\xE2\x80\x83y\n",
                  {{"a", keys({{"k", "v = w"}, {"x", "y"}})}}},
        ParseCase{"comment_lines", "[a]\n# k = 1\n  ; j = 2\nk=3\n", {{"a", keys({{"k", "3"}})}}},
        ParseCase{"comments_after_white_space", "[a] # the a\nk = v ;note\nj = v\t# tab\nh = a#b;c\n",
                  {{"a", keys({{"k", "v"}, {"j", "v"}, {"h", "a#b;c"}})}}},
        ParseCase{"header_name_trimmed", "[  profile  x  ]\nk=1\n", {{"profile  x", keys({{"k", "1"}})}}},
        ParseCase{"malformed_header_drops_its_keys", "[a]\nk=1\n[b\nj=2\n[c]x\nh=3\n[d]\ni=4\n",
                  {{"a", keys({{"k", "1"}})}, {"d", keys({{"i", "4"}})}}},
        ParseCase{"brackets_inside_the_name", "[a]b]\nk=1\n", {{"a]b", keys({{"k", "1"}})}}},
        ParseCase{"continued_value", "[a]\nk = one\n  two\n\n  # not this\n\tthree\nj = 1\n",
                  {{"a", keys({{"k", "one\ntwo\nthree"}, {"j", "1"}})}}},
        ParseCase{"sub_settings", "[a]\ns3 =\n  region = inner\n\n  addressing_style=path\nregion = outer\n",
                  {{"a", keys({{"s3", ""}, {"region", "outer"}}, {{"s3", {{"region", "inner"}, {"addressing_style", "path"}}}})}}},
        ParseCase{"sub_setting_lines_without_equals_ignored", "[a]\ns3 =\n  junk\n  k = v\n",
                  {{"a", keys({{"s3", ""}}, {{"s3", {{"k", "v"}}}})}}},
        ParseCase{"indented_line_after_a_header_is_a_key", "[a]\n  k = v\n", {{"a", keys({{"k", "v"}})}}},
        ParseCase{"indented_header_continues_the_key", "[a]\nk = v\n  [b]\nj = 1\n",
                  {{"a", keys({{"k", "v\n[b]"}, {"j", "1"}})}}},
        ParseCase{"repeated_sections_and_keys_later_wins", "[a]\nk=1\nj=1\n[b]\n[a]\nk=2\ns =\n  x = 1\n[a]\ns = flat\n",
                  {{"a", keys({{"k", "2"}, {"j", "1"}, {"s", "flat"}})}, {"b", keys({})}}},
        ParseCase{"lines_before_the_first_header_and_without_key", "k=1\n[a]\n=v\njunk\n", {{"a", keys({})}}},
        ParseCase{"keys_are_case_sensitive", "[a]\nRegion = x\nregion = y\n", {{"a", keys({{"Region", "x"}, {"region", "y"}})}}},
        ParseCase{"crlf_and_no_final_line_feed", "[a]\r\nk = 1\r\nj = 2", {{"a", keys({{"k", "1"}, {"j", "2"}})}}},
        ParseCase{"not_utf8_is_empty", "[a]\nk=\xFF\n", {}}),
    [](const auto& info) { return std::string(info.param.label); });

// Both "[default]" and "[profile default]" feed profile "default" and are merged. Here k comes
// from the prefixed section, while region still comes from the bare one.
TEST(SharedConfigFiles, SectionKindsOfTheConfigFile) {
  // The second argument is the credentials text; nullopt means there is no credentials file.
  auto files = SharedConfigFiles::from_texts(
      "[default]\nregion = d\nk = from-default\n"
      "[profile default]\nk = from-profile-default\n"
      "[profile dev]\nregion = dev\n"
      "[profile   spaced   ]\nregion = s\n"
      "[profile]\nregion = bare\n"
      "[plain]\nregion = plain\n"
      "[services dev]\ns3 =\n  endpoint_url = http://x\n"
      "[sso-session corp]\nsso_start_url = https://corp\nsso_region = eu-west-1\n"
      "[profiles x]\nregion = no\n",
      std::nullopt);
  EXPECT_EQ(files.profile("default"), (Settings{{"region", "d"}, {"k", "from-profile-default"}}));
  EXPECT_EQ(files.profile("dev"), (Settings{{"region", "dev"}}));
  // The header is trimmed, then the "profile" prefix is removed and the rest trimmed again, so
  // "profile   spaced   " gives "spaced".
  EXPECT_EQ(files.profile("spaced"), (Settings{{"region", "s"}}));
  // A bare "[profile]", sections without the prefix, "services" sections and the look-alike
  // "profiles" prefix never yield a profile.
  for (const char* none : {"profile", "", "plain", "services dev", "x", "profiles x"}) {
    EXPECT_FALSE(files.profile(none)) << none;
  }
  EXPECT_EQ(files.sso_session("corp"), (Settings{{"sso_start_url", "https://corp"}, {"sso_region", "eu-west-1"}}));
  // SSO sessions are looked up only among "sso-session" sections, so a profile name does not match
  // one.
  EXPECT_FALSE(files.sso_session("dev"));
}

// Credentials sections are named literally, with no "profile" prefix. Their keys replace the same
// keys from the config file, while the config file's other keys remain.
TEST(SharedConfigFiles, CredentialsFileNamesAreLiteralAndWinOverTheConfigFile) {
  auto files = SharedConfigFiles::from_texts("[profile dev]\nregion = eu-west-1\naws_access_key_id = CONFIG\n",
                                             "[dev]\naws_access_key_id = CREDS\n[profile other]\nk = v\n");
  EXPECT_EQ(files.profile("dev"), (Settings{{"aws_access_key_id", "CREDS"}, {"region", "eu-west-1"}}));
  EXPECT_EQ(files.profile("profile other"), (Settings{{"k", "v"}}));
  // In the credentials file, "[profile other]" defines a profile named "profile other", not
  // "other".
  EXPECT_FALSE(files.profile("other"));
}

}  // namespace
