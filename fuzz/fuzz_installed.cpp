// "installed.json" never fails: any content gives a state, and what it gives survives a write and a re-read.
#include "core/state/installed_state.h"
#include "fuzz_local_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = fuzzFolder();
    writeInput(folder / "installed.json", data, size);
    const auto state = velaron::InstalledState::load(folder);
    const auto text = state.toJsonText();
    state.save(folder);
    if (velaron::InstalledState::load(folder).toJsonText() != text)
        std::abort();
    return 0;
}
