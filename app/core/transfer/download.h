#pragma once

#include "core/artifact.h"
#include "core/durable.h"
#include "core/reporter.h"
#include "core/timings.h"

#include <filesystem>
#include <string>

namespace velaron {

class HttpClient;
class ReadBackDigest;

// Streams `artifact` into `file`, then checks its length and SHA-256 as read back from disk. On any failure the
// file is removed, the failure logged and shown, and the error rethrown.
void downloadVerified(const ReleaseArtifact& artifact, HttpClient& client, const std::filesystem::path& file,
                      const TransferTimings& timings, Reporter& reporter);

// The transfer and its length and SHA-256 checks, without the failure handling of downloadVerified: for a
// download whose failure the caller answers itself.
void downloadChecked(const ReleaseArtifact& artifact, HttpClient& client, const std::filesystem::path& file,
                     const TransferTimings& timings, Reporter& reporter);

// The transfer alone: status and declared length checked at the head, the size ceiling before every chunk is
// written, file progress per chunk. A transfer that breaks after bytes arrived is resumed from the byte reached
// (Range guarded by If-Range with the first answer's strong ETag, else its Last-Modified), at most once per
// entry of `timings.resumeWaits`, after that wait; a 200 starts the file again. When a break is not mended, the
// transfer ends as the break would have ended it without resumption.
// `readBack`, when given, is told how far the file is written through and when it starts again.
void streamToFile(const ReleaseArtifact& artifact, HttpClient& client, const std::filesystem::path& file,
                  const TransferTimings& timings, Reporter& reporter, ReadBackDigest* readBack = nullptr);

// Removes a file that failed verification, if it is there.
void discardCorruptFile(const std::filesystem::path& file, Reporter& reporter);

} // namespace velaron
