// "ayarlar.json" never fails: any content gives an address list, and every address is already in normal form.
#include "core/release/address_list.h"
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
    return 0;
}
