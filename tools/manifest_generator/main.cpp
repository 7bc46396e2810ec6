// velaron-manifest: writes the release description version.json from the component files.
// The updater only reads version.json; this is the program that publishes it. Each mode is a command of its own.
#include "key_statement_command.h"
#include "mirror_check.h"
#include "release_folder.h"
#include "version_manifest_command.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cerr << kVersionManifestUsage;
        return args.empty() ? 2 : 0;
    }
    if (std::find(args.begin(), args.end(), "--key-statement") != args.end())
        return runKeyStatementCommand(args, std::cout, std::cerr);
    if (isReleaseFolderMode(args))
        return runReleaseFolder(args);
    if (isMirrorCheckMode(args))
        return runMirrorCheck(args);
    return runVersionManifestCommand(args);
}
