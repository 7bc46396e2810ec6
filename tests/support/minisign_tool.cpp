/*
 * Runs the external minisign program to make key pairs and signatures for tests. Both public
 * functions build an argument list, pass it to one helper that turns a nonzero exit code into an
 * exception, and then read back the file minisign wrote.
 */
#include "support/minisign_tool.h"

#include "core/install/process.h"
#include "support/test_support.h"

#include <stdexcept>
#include <vector>

namespace velaron::testing {

namespace {

void run(const std::vector<std::string>& arguments) {
    const auto result = runProcess("minisign", arguments);
    if (result.exitCode != 0)
        throw std::runtime_error("minisign failed (" + std::to_string(result.exitCode) + "): " + result.standardError +
                                 result.standardOutput);
}

} // namespace

MinisignKeyPair makeMinisignKeyPair(const std::filesystem::path& dir, const std::string& name) {
    MinisignKeyPair keys{dir / (name + ".pub"), dir / (name + ".key"), {}, {}};
    run({"-G", "-W", "-p", keys.publicKeyFile.string(), "-s", keys.secretKeyFile.string()});
    const auto text = readFile(keys.publicKeyFile);
    const auto firstEnd = text.find('\n');
    const auto comment = text.substr(0, firstEnd);
    // The id is the last word of the first line: "some comment ABCD" gives "ABCD".
    keys.keyId = comment.substr(comment.rfind(' ') + 1);
    // The second line without its newline: with newlines at 9 and 20, this takes 10 characters
    // from position 10.
    keys.publicKeyText = text.substr(firstEnd + 1, text.find('\n', firstEnd + 1) - firstEnd - 1);
    return keys;
}

std::string minisignSign(const MinisignKeyPair& keys, const std::filesystem::path& file, bool legacy,
                         const std::string& trustedComment) {
    std::vector<std::string> arguments = {"-S", "-s", keys.secretKeyFile.string(), "-m", file.string()};
    if (legacy)
        arguments.push_back("-l");
    // Without -t, minisign writes a trusted comment of its own.
    if (!trustedComment.empty()) {
        arguments.push_back("-t");
        arguments.push_back(trustedComment);
    }
    run(arguments);
    return readFile(file.string() + ".minisig");
}

} // namespace velaron::testing
