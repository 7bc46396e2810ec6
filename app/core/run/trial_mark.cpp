#include "core/run/trial_mark.h"

#include "core/state/release_trial.h"

namespace velaron {

TrialMark::TrialMark(std::filesystem::path workDir, Reporter& reporter)
    : workDir_(std::move(workDir)), reporter_(reporter) {}

void TrialMark::begin(const ReleaseDigests& release) {
    try {
        markReleaseTrial(workDir_, release);
    } catch (const std::exception& e) {
        // The judgement still happens in this run; only a kill during it would go unjudged.
        reporter_.log("Deneme işareti yazılamadı: " + std::string(e.what()));
    }
}

void TrialMark::end() {
    try {
        endReleaseTrial(workDir_);
    } catch (const std::exception& e) {
        reporter_.log("Deneme işareti silinemedi: " + std::string(e.what()));
    }
}

} // namespace velaron
