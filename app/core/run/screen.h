#pragma once

#include <cstdint>
#include <string>

namespace velaron {

// What the update run may ask of the window. The UI implements it by posting to its own thread; a session
// without a screen only logs. Every call returns at once except showErrorDialog, which returns when the
// dialog is gone (in the product its only action ends the process).
class Screen {
public:
    virtual ~Screen() = default;

    virtual void setProgress(double progress) = 0;
    virtual void runGlitch(const std::string& text) = 0;
    virtual void setFileProgress(double progress) = 0;
    // Bytes of the file being downloaded that have arrived, of `total`; sent with every chunk beside
    // setFileProgress, for the figures under the file bar.
    virtual void setFileBytes(std::int64_t /*received*/, std::int64_t /*total*/) {}
    virtual void setLogPath(const std::string& path) = 0;
    virtual void showErrorDialog(const std::string& text) = 0;
    virtual void exitProcess(int code) = 0;
};

} // namespace velaron
