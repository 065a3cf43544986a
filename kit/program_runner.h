// The program runner's environment: a private list of NAME=value entries
// that the door can edit and hand to the programs it runs. Variables are
// read through it so that an edited value is seen by the door itself too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kit {

// Empty until the first PutEnvironment, which copies the DOS environment.
extern std::vector<std::string> PrivateEnvironment;
extern bool PrivateEnvironmentExists;

// From the private list when it exists, else from the DOS environment.
// Names match without regard to case.
std::string GetEnvValue(std::string_view name);
// NAME=value: replaces an entry, deletes it when the value is empty, or
// appends a new one with a value. The name is upper-cased.
void PutEnvironment(std::string_view entry);

}  // namespace kit
