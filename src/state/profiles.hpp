#pragma once
// The AWS shared configuration files (~/.aws/credentials and ~/.aws/config),
// read and appended by simple rules of our own.
//
// Two readers live here on purpose: `list_profiles` looks only at the section
// headers and keeps them close to how they are written, while `parse_ini_file`
// (used by `get_all_profiles`) normalises header names and reads key lines.
//
// Each command comes in two layers: a function that takes the AWS folder (what
// the tests call) and a thin wrapper that resolves the real folder from the
// home folder.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace state {

// section name -> (key -> value)
using IniSection = std::map<std::string, std::string>;
using IniFile = std::map<std::string, IniSection>;

// One profile as the page receives it: a flat object of text values holding the
// keys of the profile's sections in both files plus `profile` (the name), with
// its members in ascending byte order of their keys.
using ProfileRecord = shell::Json;

// The keys that `save_profile` writes to the credentials file; every other key
// goes to the config file. Exact, case-sensitive names.
bool is_credential_key(const std::string& key);

// The AWS folder: the home folder (as GLib reports it, which follows HOME)
// joined with ".aws". No AWS_* variable is consulted. Fails with "Could not find
// home directory" when there is no home folder.
shell::Result<std::filesystem::path> aws_dir();

// Reads an INI file into sections. Never fails: a file that cannot be read or is
// not valid UTF-8 gives an empty map.
IniFile parse_ini_file(const std::filesystem::path& file);

// The profile names of the two files in `aws_folder`: the credentials file's
// header names in file order, then the config file's new ones; ["default"] when
// there are none.
std::vector<std::string> list_profiles_in(const std::filesystem::path& aws_folder);
shell::Result<std::vector<std::string>> list_profiles();

// Every profile that has at least one key in either file, merged (a key in both
// files takes the config file's value). The order of the records is not defined.
std::vector<ProfileRecord> get_all_profiles_in(const std::filesystem::path& aws_folder);
shell::Result<std::vector<ProfileRecord>> get_all_profiles();

// Appends one section per file for the profile `name`: credential keys to the
// credentials file, the rest to the config file; empty values and the key
// "profile" are skipped, and a file that would receive no key is not touched.
// Creates the AWS folder when it is missing.
//
// Refused before anything is written, with an error text that names no value:
// anything that a reader of the files (the two here, and the resolver's of
// aws_config_files.hpp) would read back as something other than what was
// saved: a line break or text that is not UTF-8 anywhere; an empty name, one
// that begins or ends with white space, begins with "profile ", "#" or ";", or
// holds "#" or ";" after white space; among the keys written, an empty one, one
// that begins or ends with white space, holds "=", begins with "#", ";" or "[",
// or holds "#" or ";" after white space; a value written that begins or ends
// with white space, begins with "#" or ";", or holds them after white space.
shell::Result<shell::Nothing> save_profile_in(const std::filesystem::path& aws_folder,
                                              const std::string& name,
                                              const std::map<std::string, std::string>& properties);
shell::Result<shell::Nothing> save_profile(const std::string& name,
                                           const std::map<std::string, std::string>& properties);

}  // namespace state
