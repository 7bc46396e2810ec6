#pragma once

#include "core/manifest.h"
#include "core/timings.h"

#include <string>

namespace velaron {

class HttpClient;

// version.json from one address: the whole request within the manifest limit, status 200, strict UTF-8, then
// the reader. Throws the reason that the run lists for this address.
VersionManifest fetchManifest(HttpClient& client, const std::string& url, const TransferTimings& timings);

} // namespace velaron
