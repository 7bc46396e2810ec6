/*
 * Turns a runtime archive into a checked tree on disk with its seal, and that tree into one byte
 * stream, by chaining the updater's own archive functions.
 */
#include "runtime_tree.h"

#include "core/install/runtime_archive.h"
#include "core/install/tree_stream.h"

#include <sstream>
#include <stdexcept>

UnpackedRuntime unpackRuntime(const std::string& archive, const std::string& top, const std::filesystem::path& into) {
    const auto plan = velaron::planRuntimeArchive(archive, top);
    UnpackedRuntime runtime;
    runtime.root = into;
    runtime.files = velaron::writeRuntimeArchive(archive, plan, into);
    // The seal covers the list just written, so it must follow the unpacking.
    runtime.seal = velaron::sealOf(velaron::sealText(runtime.files));
    runtime.modeless = plan.modeless;
    return runtime;
}

std::string treeStream(const UnpackedRuntime& runtime) {
    std::ostringstream out;
    velaron::writeTreeStream(runtime.root, runtime.files, out);
    return std::move(out).str();
}
