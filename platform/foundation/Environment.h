// The process's environment variables, read and changed under one lock.
//
// setenv may move or free the strings an earlier getenv returned, so a worker thread that looks up a
// variable (the home, the CA file, the host map) while another thread changes one reads freed memory.
// Every read and change inside the platform goes through here; the value comes back as a copy.
#pragma once

#include <optional>
#include <string>

namespace ns {

// The variable's value, or nothing when it is not set.
std::optional<std::string> environmentValue(const char* name);
// The value, or "" when the variable is not set.
std::string environmentValueOrEmpty(const char* name);
void setEnvironmentValue(const char* name, const std::string& value);
void unsetEnvironmentValue(const char* name);

}  // namespace ns
