// "ayarlar.json" never fails: any content gives an address list, every address is already in normal form, and a
// file that speaks of the key settings in any form keeps release signatures required.
#include "core/release/address_list.h"
#include "core/release/release_keys.h"
#include "core/settings/admin_settings.h"
#include "fuzz_local_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = fuzzFolder();
    writeInput(folder / "ayarlar.json", data, size);
    const auto urls = velaron::okuManifestAdresleri([](const std::string&) {}, [&] { return folder / "program"; });
    if (urls.empty())
        std::abort();
    for (const auto& url : urls)
        if (velaron::manifestAdresineCevir(url) != url)
            std::abort();
    const auto settings = velaron::readSettingsFile(folder / "ayarlar.json");
    const velaron::SettingsLog quiet([](const std::string&) {});
    if (settings.mentionsKeySetting && !velaron::loadReleaseKeys(settings, {}, quiet).required())
        std::abort();
    velaron::readAdminSettings(settings, quiet);
    return 0;
}
