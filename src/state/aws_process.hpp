#pragma once
// The `credential_process` setting of an AWS profile: a program that prints
// credentials as JSON on its standard output.
#include <chrono>
#include <string>

#include "state/aws_credentials.hpp"

namespace state::aws {

// Runs `command` and reads its credentials.
//
// The command line is split into words by shell quoting rules (single and
// double quotes, backslashes; GLib's g_shell_parse_argv) and run directly,
// without a shell: nothing is expanded, no pipes or redirections. The program
// is looked up on PATH when it names no folder. It gets the environment the program hands on (environment.hpp)
// and the standard error stream; its standard input is /dev/null. It runs in
// a process group of its own, which is killed when it outlives `timeout`.
//
// The output must be one JSON object with "Version": 1, "AccessKeyId" and
// "SecretAccessKey", optionally "SessionToken" and "Expiration" (ISO 8601).
// Provider name "CredentialProcess". Neither the output nor any part of it
// ever reaches an error's detail.
CredentialsResult run_credential_process(const std::string& command, std::chrono::milliseconds timeout);

// The credentials in a credential process's output, by the rules above.
CredentialsResult read_credential_process_output(const std::string& output);

}  // namespace state::aws
