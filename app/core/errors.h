#pragma once

// core (base): what every subsystem may use. Errors carrying the finished Turkish message, texts and UTF-8,
// sizes, descriptors, durable writes, digests, the Reporter interface, timings and the work folder's own names.

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velaron {

// The run's plain error: a finished Turkish message whose text form (what()) is "Exception: " + message,
// so the "HATA: ", "Error: " and dialog texts read the same everywhere.
class UpdaterException : public std::runtime_error {
public:
    explicit UpdaterException(std::string message);
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// An error of several lines on purpose: a head and one line per failure, each line our own or folded by kisaHata.
// Only such a text keeps its line ends in the log and the dialog; every other one is escaped to one line.
class MultiLineUpdaterException : public UpdaterException {
public:
    using UpdaterException::UpdaterException;
};

// Rejection of version.json: its text form is the message alone.
class ManifestFormatException : public std::runtime_error {
public:
    explicit ManifestFormatException(std::string message) : std::runtime_error(std::move(message)) {}
    std::string message() const { return what(); }
};

// Text form of whatever was thrown (what() of a std::exception).
std::string errorText(const std::exception_ptr& error);

// One-line short form of an error text for failure lists: prefix dropped, white space folded, at most
// 200 UTF-16 units followed by "…". Never cuts a character in half.
std::string kisaHata(std::string_view errorTextForm);
std::string kisaHata(const std::exception& error);

} // namespace velaron
