/*
 * Tests the profile-file functions of the state module against real files written into a fresh
 * temporary folder for each test. parse_ini_file is checked for how it reads sections and keys.
 * list_profiles_in and get_all_profiles_in are checked over a folder holding a "credentials" and a
 * "config" file. save_profile_in is checked for what it appends, what it refuses, how it fails and
 * what file modes it sets. Most groups are parameterised suites whose labels become the test
 * names. The round trips at the end save through save_profile_in and read back with every reader,
 * so writer and readers must agree on one grammar.
 */
#include "state/profiles.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "state/aws_config_files.hpp"
#include "temp_folder.hpp"

namespace {

using state::IniFile;
using state_test::read_text;
using state_test::TempFolder;
using state_test::write_text;

// ---------------------------------------------------------------- parse_ini_file

struct IniCase {
  // Becomes the generated test name through the lambda at the end of the instantiation, so it may
  // hold only letters, digits and underscores.
  const char* label;
  std::string text;
  // The whole parse result expected, compared with ==; a section that appears with no keys is
  // present as an empty map, as "x" and "" show below.
  IniFile expected;
};

class ParseIniFile : public testing::TestWithParam<IniCase> {};

// Each case writes its text to a file named "file" and compares the entire result, so an extra or
// missing section fails the case.
TEST_P(ParseIniFile, ReadsSectionsAndKeys) {
  TempFolder dir;
  write_text(dir / "file", GetParam().text);
  EXPECT_EQ(state::parse_ini_file(dir / "file"), GetParam().expected);
}

// The cases pin the grammar. A "profile " prefix is stripped and blanks are trimmed, but a bare
// "profile" stays a name. "[]" opens an unnamed section whose keys are dropped. A leading byte
// order mark keeps the first header from being read. Lines starting with "#" are comments but ";"
// lines are keys. A value runs to the end of the line. Repeated sections merge and a later key
// wins. Key lines before any header and malformed lines are skipped. CR LF endings work. One byte
// that is not UTF-8 empties the whole result.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseIniFile,
    testing::Values(
        IniCase{"profile_prefix_and_blanks_trimmed",
                "[profile dev]\na=1\n[ x ]\nb=2\n[  profile   qa  ]\nc=3\n",
                {{"dev", {{"a", "1"}}}, {"x", {{"b", "2"}}}, {"qa", {{"c", "3"}}}}},
        IniCase{"bare_word_profile_is_a_name", "[profile]\na=1\n[profile  ]\nb=2\n",
                {{"profile", {{"a", "1"}, {"b", "2"}}}}},
        IniCase{"empty_header_ignores_its_keys", "[dev]\na=1\n[]\nb=2\n[profile ]\nc=3\n",
                {{"dev", {{"a", "1"}}}, {"", {}}, {"profile", {{"c", "3"}}}}},
        IniCase{"byte_order_mark_hides_first_header", "\xEF\xBB\xBF[dev]\na=1\n[prod]\nb=2\n",
                {{"prod", {{"b", "2"}}}}},
        IniCase{"hash_comments_semicolon_is_a_key", "[dev]\n# a = 1\n  #b=2\n; region = eu-west-1\n",
                {{"dev", {{"; region", "eu-west-1"}}}}},
        IniCase{"value_runs_to_end_of_line", "[dev]\nregion = eu-west-1 # main\nkey = a=b\nempty =\n",
                {{"dev", {{"region", "eu-west-1 # main"}, {"key", "a=b"}, {"empty", ""}}}}},
        IniCase{"repeats_merge_later_wins", "[dev]\na=1\nb=1\na=2\n[x]\n[dev]\nb=3\nc=3\n",
                {{"dev", {{"a", "2"}, {"b", "3"}, {"c", "3"}}}, {"x", {}}}},
        IniCase{"key_lines_before_first_header_ignored", "a=1\nb = 2\n[dev]\nc=3\n", {{"dev", {{"c", "3"}}}}},
        IniCase{"crlf_and_no_final_line_feed", "[dev]\r\na = 1\r\nb=2", {{"dev", {{"a", "1"}, {"b", "2"}}}}},
        IniCase{"unicode_white_space_trimmed", "\xC2\xA0[dev]\xE3\x80\x80\na\xE2\x80\x83=\xE2\x80\x83v\n",
                {{"dev", {{"a", "v"}}}}},
        IniCase{"other_lines_ignored", "[dev]\njunk\n[broken\nx=1\nbroken]\n", {{"dev", {{"x", "1"}}}}},
        IniCase{"nul_is_still_utf8", std::string("[dev]\na=b\0c\n", 12), {{"dev", {{"a", std::string("b\0c", 3)}}}}},
        IniCase{"not_utf8_gives_nothing", "[dev]\na=\xFF\n", {}},
        IniCase{"empty_file", "", {}}),
    [](const auto& info) { return std::string(info.param.label); });

// Both a path that does not exist and a path that is a folder give an empty result rather than an
// error.
TEST(ParseIniFileMissing, MissingFileOrFolderGivesNothing) {
  TempFolder dir;
  EXPECT_TRUE(state::parse_ini_file(dir / "missing").empty());
  EXPECT_TRUE(state::parse_ini_file(dir.path()).empty());
}

// ---------------------------------------------------------------- list_profiles

struct FilesCase {
  const char* label;
  // Nothing here means the file is not written at all, which differs from an empty file.
  std::optional<std::string> credentials;
  std::optional<std::string> config;
};

// The files go directly into dir, not into a ".aws" subfolder, because the *_in readers take the
// folder that holds both files.
void lay_out(const TempFolder& dir, const FilesCase& c) {
  if (c.credentials) write_text(dir / "credentials", *c.credentials);
  if (c.config) write_text(dir / "config", *c.config);
}

struct ListCase {
  FilesCase files;
  std::vector<std::string> expected;
};

class ListProfiles : public testing::TestWithParam<ListCase> {};

// The names must match in content and order, so this also checks the order in which they are first
// seen.
TEST_P(ListProfiles, ListsHeaderNames) {
  TempFolder dir;
  lay_out(dir, GetParam().files);
  EXPECT_EQ(state::list_profiles_in(dir.path()), GetParam().expected);
}

// When neither file yields a header, the list is just "default". Credentials headers are taken
// raw: the prefix and inner blanks are kept, and only blanks outside the brackets are dropped. In
// config, only a leading "profile " is stripped, so "[profile  ]" gives "" while " profile dev" is
// kept whole. Headers without keys are listed. A file that is not UTF-8 is skipped while the other
// is still read. Names come in first-seen order, credentials before config, each once, and a
// trailing CR does not make a new name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListProfiles,
    testing::Values(
        ListCase{{"both_missing", std::nullopt, std::nullopt}, {"default"}},
        ListCase{{"no_headers", "a=1\n", "# [x]\n"}, {"default"}},
        ListCase{{"same_profile_in_both", "[dev]\n", "[profile dev]\n"}, {"dev"}},
        ListCase{{"credentials_keep_prefix", "[profile dev]\n", std::nullopt}, {"profile dev"}},
        ListCase{{"credentials_keep_blanks", "  [ dev ]  \n", std::nullopt}, {" dev "}},
        ListCase{{"config_bare_profile", std::nullopt, "[profile]\n"}, {"profile"}},
        ListCase{{"config_prefix_then_blanks", std::nullopt, "[profile  ]\n"}, {""}},
        ListCase{{"config_blank_before_prefix", std::nullopt, "[ profile dev]\n"}, {" profile dev"}},
        ListCase{{"empty_header", "[]\na=1\n", std::nullopt}, {""}},
        ListCase{{"header_without_keys", "[lonely]\n", std::nullopt}, {"lonely"}},
        ListCase{{"byte_order_mark", "\xEF\xBB\xBF[a]\n[b]\n", std::nullopt}, {"b"}},
        ListCase{{"not_utf8_file_skipped", "[a]\n\xFF\n", "[profile b]\n"}, {"b"}},
        ListCase{{"file_order_each_once", "[b]\n[a]\n[b]\r\n", "[profile c]\n[default]\n[profile a]"},
                 {"b", "a", "c", "default"}}),
    [](const auto& info) { return std::string(info.param.files.label); });

// ---------------------------------------------------------------- get_all_profiles

struct AllCase {
  FilesCase files;
  // Member order is checked too.
  std::string expected;  // the records sorted by name, as JSON text (member order matters)
};

// Takes the records by value so the sort does not touch the caller's vector. It orders them by
// their "profile" string because the tests pin only the content, not the order returned. The
// template keyword is required because the generic lambda makes the element type dependent.
std::string sorted_dump(std::vector<state::ProfileRecord> records) {
  std::sort(records.begin(), records.end(),
            [](const auto& a, const auto& b) { return a["profile"].template get<std::string>() <
                                                      b["profile"].template get<std::string>(); });
  // The compact dump shows each record's members in its own key order, so the expected strings
  // also check the order of keys inside a record.
  return shell::Json(records).dump();
}

class GetAllProfiles : public testing::TestWithParam<AllCase> {};

TEST_P(GetAllProfiles, MergesBothFiles) {
  TempFolder dir;
  lay_out(dir, GetParam().files);
  EXPECT_EQ(sorted_dump(state::get_all_profiles_in(dir.path())), GetParam().expected);
}

// Config values win over credentials for the same key, and members come in byte order. For
// example, "B" (0x42) sorts before "_" (0x5F), which sorts before "b" (0x62), and multi-byte keys
// sort after "~". A "profile" key in either file is replaced by the section name. Unlike
// list_profiles, the credentials prefix is removed here. Sections with no keys, including the
// unnamed one, produce no record.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetAllProfiles,
    testing::Values(
        AllCase{{"both_missing", std::nullopt, std::nullopt}, "[]"},
        AllCase{{"config_wins_keys_sorted",
                 "[dev]\naws_access_key_id = AK\nregion = us-east-1\n",
                 "[profile dev]\nregion = eu-west-1\noutput = json\n"},
                R"([{"aws_access_key_id":"AK","output":"json","profile":"dev","region":"eu-west-1"}])"},
        AllCase{{"byte_order_of_keys", "[dev]\nb=1\nB=2\n_=3\nprofilf=4\n", std::nullopt},
                R"([{"B":"2","_":"3","b":"1","profile":"dev","profilf":"4"}])"},
        AllCase{{"byte_order_beyond_ascii",
                 "[dev]\n\xC3\xA9=e\nz=1\n\xE2\x82\xAC=euro\n~=t\nA=a\n",
                 "[profile dev]\n\xF0\x9F\x99\x82=smile\nzz=2\n"},
                "[{\"A\":\"a\",\"profile\":\"dev\",\"z\":\"1\",\"zz\":\"2\",\"~\":\"t\",\"\xC3\xA9\":\"e\","
                "\"\xE2\x82\xAC\":\"euro\",\"\xF0\x9F\x99\x82\":\"smile\"}]"},
        AllCase{{"byte_order_not_file_order",
                 "[dev]\nv = 1\naws_secret_access_key = SK\n; region = commented\n",
                 "[profile dev]\naws_access_key_id = AK\nregion = eu-west-1\n"},
                R"([{"; region":"commented","aws_access_key_id":"AK","aws_secret_access_key":"SK","profile":"dev",)"
                R"("region":"eu-west-1","v":"1"}])"},
        AllCase{{"profile_key_replaced_by_name", "[dev]\nprofile = other\na=1\n", "[profile dev]\nprofile=x\n"},
                R"([{"a":"1","profile":"dev"}])"},
        AllCase{{"credentials_prefix_removed", "[profile dev]\na=1\n", std::nullopt},
                R"([{"a":"1","profile":"dev"}])"},
        AllCase{{"sections_without_keys_absent", "[lonely]\n[]\nx=1\n", "[profile other]\n[profile set]\nk=v\n"},
                R"([{"k":"v","profile":"set"}])"},
        AllCase{{"profiles_from_either_file", "[a]\nk=1\n", "[profile b]\nk=2\n[default]\nk=3\n"},
                R"([{"k":"1","profile":"a"},{"k":"2","profile":"b"},{"k":"3","profile":"default"}])"}),
    [](const auto& info) { return std::string(info.param.files.label); });

// ---------------------------------------------------------------- save_profile

using Properties = std::map<std::string, std::string>;

struct SaveCase {
  const char* label;
  std::string name;
  Properties properties;
  // Only its credentials and config members are used, as the file contents before saving.
  FilesCase before;  // label unused
  std::optional<std::string> credentials;  // the whole file afterwards; nothing = absent
  std::optional<std::string> config;
  // Lets gtest print the label on failure instead of the raw bytes of the struct.
  friend void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.label; }
};

class SaveProfile : public testing::TestWithParam<SaveCase> {};

// The ".aws" folder is created only when a case starts with a file. The other cases therefore
// check that saving creates it, and the folder must exist afterwards even when nothing was
// written.
TEST_P(SaveProfile, AppendsBlocks) {
  TempFolder home;
  const auto aws = home / ".aws";
  const SaveCase& c = GetParam();
  if (c.before.credentials || c.before.config) {
    std::filesystem::create_directory(aws);
    if (c.before.credentials) write_text(aws / "credentials", *c.before.credentials);
    if (c.before.config) write_text(aws / "config", *c.before.config);
  }
  // save_profile_in takes the folder that holds both files, not the home folder.
  auto saved = state::save_profile_in(aws, c.name, c.properties);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_TRUE(std::filesystem::is_directory(aws));
  EXPECT_EQ(read_text(aws / "credentials"), c.credentials);
  EXPECT_EQ(read_text(aws / "config"), c.config);
}

// The five credential keys go to credentials under "[name]", matched case-sensitively. All other
// keys go to config under "[profile name]", except "default", which keeps "[default]" in both
// files. Keys come in map order as "key = value". Empty values and the "profile" key are skipped,
// and a file with nothing to write is not created. Each block is preceded by a single line feed:
// it makes a blank line after a complete file, or it ends an unterminated last line, as in
// "[old]\na=1".
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveProfile,
    testing::Values(
        SaveCase{"credential_keys_to_credentials",
                 "dev",
                 {{"region", "eu-west-1"}, {"output", "json"}, {"mfa_serial", ""}, {"aws_access_key_id", "AK"},
                  {"aws_secret_access_key", "SK"}, {"aws_session_token", "ST"}, {"credential_process", "cp"},
                  {"credential_source", "Environment"}},
                 {},
                 "\n[dev]\naws_access_key_id = AK\naws_secret_access_key = SK\naws_session_token = ST\n"
                 "credential_process = cp\ncredential_source = Environment\n",
                 "\n[profile dev]\noutput = json\nregion = eu-west-1\n"},
        SaveCase{"default_headers", "default", {{"aws_access_key_id", "AK"}, {"region", "r"}}, {},
                 "\n[default]\naws_access_key_id = AK\n", "\n[default]\nregion = r\n"},
        SaveCase{"only_config_keys_leave_credentials_absent", "dev",
                 {{"role_arn", "arn:aws:iam::1:role/x"}, {"source_profile", "base"}, {"aws_session_token", ""}}, {},
                 std::nullopt, "\n[profile dev]\nrole_arn = arn:aws:iam::1:role/x\nsource_profile = base\n"},
        SaveCase{"nothing_to_write", "dev", {{"profile", "dev"}, {"region", ""}}, {}, std::nullopt, std::nullopt},
        SaveCase{"case_sensitive_credential_keys", "dev", {{"AWS_ACCESS_KEY_ID", "AK"}}, {}, std::nullopt,
                 "\n[profile dev]\nAWS_ACCESS_KEY_ID = AK\n"},
        SaveCase{"written_unchanged", "d e v", {{"k k", "v = w#x"}}, {}, std::nullopt,
                 "\n[profile d e v]\nk k = v = w#x\n"},
        SaveCase{"brackets_inside_names_keys_and_values", "[a]b", {{"k]", "[v]"}, {"aws_session_token", "t]"}}, {},
                 "\n[[a]b]\naws_session_token = t]\n", "\n[profile [a]b]\nk] = [v]\n"},
        SaveCase{"unsavable_keys_not_written_are_not_checked", "dev", {{" k", ""}, {"region", "r"}}, {},
                 std::nullopt, "\n[profile dev]\nregion = r\n"},
        SaveCase{"appends_after_last_line_without_line_feed", "dev", {{"aws_access_key_id", "AK"}, {"region", "r"}},
                 {"", "[old]\na=1", "[profile old]\nb=2\n"}, "[old]\na=1\n[dev]\naws_access_key_id = AK\n",
                 "[profile old]\nb=2\n\n[profile dev]\nregion = r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// Anything a reader would read back as something else is refused, and nothing
// is written: neither file, nor the folder.
struct RefusalCase {
  const char* label;
  std::string name;
  Properties properties;
  std::string error;
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }
};

class SaveProfileRefusal : public testing::TestWithParam<RefusalCase> {};

// Checks the exact message and that the value "SECRET" from kKeys never appears in it, so messages
// may quote keys but not values. It also checks that even the ".aws" folder is left uncreated.
TEST_P(SaveProfileRefusal, WritesNothingAndSaysWhy) {
  const RefusalCase& c = GetParam();
  TempFolder home;
  auto saved = state::save_profile_in(home / ".aws", c.name, c.properties);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), c.error);
  EXPECT_EQ(saved.error().find("SECRET"), std::string::npos) << "no value is shown";
  EXPECT_FALSE(std::filesystem::exists(home / ".aws"));
}

// Valid keys, including a secret value, that each refused case sits beside, so the refusal cannot
// come from a missing key.
const Properties kKeys = {{"aws_access_key_id", "AK"}, {"aws_secret_access_key", "SECRET"}, {"region", "r"}};
const std::string kBreak = "profile names, keys and values cannot contain line breaks";
const std::string kNameBlank = "the profile name cannot begin or end with white space";
const std::string kNameComment = "the profile name cannot begin with \"#\" or \";\", nor hold them after white space";
// Error texts are built with the offending key quoted in them.
std::string key_start(const std::string& key) {
  return "the key \"" + key + "\" cannot begin with \"#\", \";\" or \"[\", nor hold \"#\" or \";\" after white space";
}
std::string value_blank(const std::string& key) { return "the value of \"" + key + "\" cannot begin or end with white space"; }
std::string value_comment(const std::string& key) {
  return "the value of \"" + key + "\" cannot begin with \"#\" or \";\", nor hold them after white space";
}
// Copies kKeys and sets one entry, overwriting a key already in kKeys.
Properties with_key(const std::string& key, const std::string& value) {
  Properties p = kKeys;
  p[key] = value;
  return p;
}

// Line breaks are refused in a name, a key or a value, even in the value of the "profile" key,
// which is never written. Bytes that are not UTF-8 are refused. A name may not be empty, may not
// have blanks at either end (wide Unicode blanks included), may not start with "profile ", and may
// not start with "#" or ";" or have them after a blank. A key may not be empty, may not have
// blanks at its ends, and may not hold "=", lead with "#", ";" or "[", or hold "#" or ";" after a
// blank. A value may not have blanks at its ends or hold a comment.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveProfileRefusal,
    testing::Values(
        RefusalCase{"line_feed_in_name", "a\nb", kKeys, kBreak},
        RefusalCase{"carriage_return_in_name", "a\rb", kKeys, kBreak},
        RefusalCase{"line_feed_in_key", "dev", with_key("region\n[evil]", "r"), kBreak},
        RefusalCase{"line_feed_in_value", "dev", with_key("aws_access_key_id", "AK\n[evil]\naws_access_key_id = x"), kBreak},
        RefusalCase{"carriage_return_in_skipped_value", "dev", with_key("profile", "x\r"), kBreak},
        RefusalCase{"not_utf8", "d\xFFv", kKeys, "profile names, keys and values must be UTF-8 text"},
        RefusalCase{"empty_name", "", kKeys, "the profile name cannot be empty"},
        RefusalCase{"blank_before_name", " prod", kKeys, kNameBlank},
        RefusalCase{"tab_after_name", "prod\t", kKeys, kNameBlank},
        RefusalCase{"no_break_space_before_name", "\xC2\xA0prod", kKeys, kNameBlank},
        RefusalCase{"ideographic_space_after_name", "prod\xE3\x80\x80", kKeys, kNameBlank},
        RefusalCase{"blank_after_default", "default ", kKeys, kNameBlank},
        RefusalCase{"profile_prefix", "profile prod", kKeys, "the profile name cannot begin with \"profile \""},
        RefusalCase{"hash_starts_name", "#prod", kKeys, kNameComment},
        RefusalCase{"semicolon_after_blank_in_name", "a ;b", kKeys, kNameComment},
        RefusalCase{"empty_key", "dev", with_key("", "v"), "a key cannot be empty"},
        RefusalCase{"blank_before_key", "dev", with_key(" aws_secret_access_key", "SECRET2"),
                    "the key \" aws_secret_access_key\" cannot begin or end with white space"},
        RefusalCase{"blank_after_key", "dev", with_key("region\t", "r"),
                    "the key \"region\t\" cannot begin or end with white space"},
        RefusalCase{"equals_in_key", "dev", with_key("a=b", "c"), "the key \"a=b\" cannot hold \"=\""},
        RefusalCase{"hash_starts_key", "dev", with_key("#region", "r"), key_start("#region")},
        RefusalCase{"semicolon_starts_key", "dev", with_key(";region", "r"), key_start(";region")},
        RefusalCase{"bracket_starts_key", "dev", with_key("[evil", "x]"), key_start("[evil")},
        RefusalCase{"hash_after_blank_in_key", "dev", with_key("a #b", "c"), key_start("a #b")},
        RefusalCase{"blank_before_value", "dev", with_key("aws_secret_access_key", " SECRET"),
                    value_blank("aws_secret_access_key")},
        RefusalCase{"only_blanks_value", "dev", with_key("output", "  "), value_blank("output")},
        RefusalCase{"hash_starts_value", "dev", with_key("output", "#json"), value_comment("output")},
        RefusalCase{"comment_in_value", "dev", with_key("region", "eu-west-1 # main"), value_comment("region")}),
    [](const auto& info) { return std::string(info.param.label); });

// System errors are passed on as the OS message text with its code.
TEST(SaveProfileFailure, SystemErrorsStopBeforeTheNextFile) {
  {  // the folder cannot be created: its parent is a file
    TempFolder home;
    write_text(home / "file", "");
    auto saved = state::save_profile_in(home / "file" / ".aws", "dev", {{"region", "r"}});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
  }
  {  // the credentials file cannot be opened: the config file is not touched
    TempFolder home;
    // With credentials being a folder, the config file is never created, which shows that
    // credentials are written before config and that the first failure ends the save.
    std::filesystem::create_directories(home / ".aws" / "credentials");
    auto saved = state::save_profile_in(home / ".aws", "dev", {{"aws_access_key_id", "AK"}, {"region", "r"}});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
    EXPECT_FALSE(std::filesystem::exists(home / ".aws" / "config"));
  }
}

// Every missing parent folder is created.
TEST(SaveProfileFiles, CreatesMissingFoldersAndOwnerOnlyFiles) {
  TempFolder home;
  const auto aws = home / "a" / "b" / ".aws";
  ASSERT_TRUE(state::save_profile_in(aws, "dev", {{"aws_secret_access_key", "SK"}, {"region", "r"}}).ok());
  for (const char* file : {"credentials", "config"}) {
    struct stat info {};
    ASSERT_EQ(::stat((aws / file).c_str(), &info), 0) << file;
    // Only the permission bits are compared, and both files must be readable and writable by their
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }
}

// ---------------------------------------------------------------- round trips

TEST(ProfileRoundTrip, WhatIsSavedIsReadBack) {
  TempFolder home;
  const auto aws = home / ".aws";
  ASSERT_TRUE(state::save_profile_in(aws, "dev",
                                     {{"aws_access_key_id", "AK1"}, {"aws_secret_access_key", "SK1"},
                                      {"region", "eu-west-1"}, {"mfa_serial", "arn:aws:iam::1:mfa/me"}})
                  .ok());
  // "default" gets both files: aws_access_key_id goes to credentials and output goes to config.
  ASSERT_TRUE(state::save_profile_in(aws, "default", {{"aws_access_key_id", "AK0"}, {"output", "json"}}).ok());
  ASSERT_TRUE(state::save_profile_in(aws, "role", {{"role_arn", "arn:aws:iam::1:role/r"}, {"source_profile", "dev"}})
                  .ok());
  // Saving an existing name again: later values win, earlier keys stay.
  ASSERT_TRUE(state::save_profile_in(aws, "dev", {{"aws_access_key_id", "AK2"}, {"region", "us-east-2"}}).ok());

  // dev keeps SK1 and mfa_serial from its first save while AK2 and us-east-2 replace the earlier
  // values. Each key takes its last value across the repeated blocks.
  EXPECT_EQ(sorted_dump(state::get_all_profiles_in(aws)),
            R"([{"aws_access_key_id":"AK0","output":"json","profile":"default"},)"
            R"({"aws_access_key_id":"AK2","aws_secret_access_key":"SK1","mfa_serial":"arn:aws:iam::1:mfa/me",)"
            R"("profile":"dev","region":"us-east-2"},)"
            R"({"profile":"role","role_arn":"arn:aws:iam::1:role/r","source_profile":"dev"}])");
  // The order is dev then default from credentials, then role, which appears only in config;
  // repeated dev blocks are listed once.
  EXPECT_EQ(state::list_profiles_in(aws), (std::vector<std::string>{"dev", "default", "role"}));
}

// Names, keys and values at the edge of what is accepted read back the same by
// all three readers: list_profiles, get_all_profiles and the resolver's.
TEST(ProfileRoundTrip, EveryReaderReadsBackWhatWasSaved) {
  // Each entry sits at the edge of what is accepted. Brackets appear inside names, keys and
  // values. "#" and ";" appear without a blank before them. "=" appears in values and blanks
  // appear inside keys and values. Names like "profile" and "profilex" are accepted because they
  // lack the "profile " prefix, and a non-ASCII name, key and value are included.
  const std::vector<std::pair<std::string, Properties>> saves = {
      {"a]b", {{"aws_access_key_id", "AK]"}, {"k[", "v]"}}},
      {"[x", {{"aws_secret_access_key", "s#;s"}, {"role_arn", "arn:aws:iam::1:role/a=b"}}},
      {"my profile", {{"aws_session_token", "t/+="}, {"key with blanks", "a b\tc"}}},
      {"profile", {{"region", "eu-west-1"}}},
      {"profilex", {{"region", "x"}}},
      {"n\xC2\xA0m", {{"\xC3\xA9", "\xE2\x82\xAC"}}},
      {"default", {{"output", "json"}, {"credential_process", "/bin/echo '#' a;b"}}},
      {"x#y;z", {{"a;", "b#"}}},
  };
  TempFolder home;
  const auto aws = home / ".aws";
  // All are saved into one folder in order, and each must succeed.
  for (const auto& [name, properties] : saves) {
    auto saved = state::save_profile_in(aws, name, properties);
    ASSERT_TRUE(saved.ok()) << name << ": " << saved.error();
  }
  const auto listed = state::list_profiles_in(aws);
  const auto records = state::get_all_profiles_in(aws);
  // The resolver's reader takes the config path first, then the credentials path.
  const auto files = state::aws::SharedConfigFiles::read(aws / "config", aws / "credentials");
  for (const auto& [name, properties] : saves) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
    Properties expected = properties;
    // The resolver's view has no "profile" key, so it must equal the saved properties exactly.
    auto resolver = files.profile(name);
    ASSERT_TRUE(resolver) << name;
    EXPECT_EQ(*resolver, expected) << name;
    // get_all_profiles adds the section name as "profile", which the saved properties never hold.
    expected["profile"] = name;
    auto record = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r["profile"] == name; });
    ASSERT_NE(record, records.end()) << name;
    EXPECT_EQ(record->template get<Properties>(), expected) << name;
  }
  // Equal counts show that no name was split into two or merged with another.
  EXPECT_EQ(listed.size(), saves.size());
  EXPECT_EQ(records.size(), saves.size());
}

}  // namespace
