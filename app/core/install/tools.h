#pragma once

#include "core/install/process.h"
#include "core/reporter.h"

#include <optional>
#include <string>
#include <vector>

namespace velaron {

// Runs a tool that the step cannot do without; a tool that cannot be started is an error for the user.
ProcessResult runTool(const std::string& tool, const std::vector<std::string>& arguments);

// Runs a tool whose failure only costs a nicety: a start failure or a non-zero exit is logged, never thrown.
std::optional<ProcessResult> runToolBestEffort(const std::string& tool, const std::vector<std::string>& arguments,
                                               Reporter& reporter);

} // namespace velaron
