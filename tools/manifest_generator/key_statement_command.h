#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// `velaron-manifest --key-statement --keys-version N --key RW... [--key ...] --output release-keys-N.json`:
// writes the statement that moves clients to a new set of release keys. Returns the exit code: 0 written,
// 1 refused input, 2 wrong use.
int runKeyStatementCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
