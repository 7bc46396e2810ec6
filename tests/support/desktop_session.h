#pragma once

#include "support/program.h"
#include "support/test_support.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

namespace velaron::testing {

// An X server of our own for a program's window, stopped by its pid, and ended with the test process however
// that ends. Xvfb picks a free display itself and
// writes its number to a pipe (-displayfd): test programs running side by side never share one server.
class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Empty when no X server could be started.
    const std::string& display() const { return display_; }

private:
    void stop();
    pid_t pid_ = -1;
    std::string display_;
};

// A D-Bus session bus of our own, for a program that should meet services the test provides (a desktop
// portal). Stopped as a whole with what it started, also when the test process ends without its destructors.
class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Empty when the bus could not be started.
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
    std::unique_ptr<ProcessGroupGuard> guard_;
};

// What a desktop session gives a screen reader: a D-Bus session bus of our own with the accessibility bus
// started on it and a screen reader announced (org.a11y.Status.ScreenReaderEnabled), as Orca does. Programs
// started with environment() expose their accessibility tree on it. The bus runs in its own process group,
// stopped as a whole, also when the test process ends without its destructors; its runtime folder is private, so
// sessions side by side never meet.
class AccessibilityBus {
public:
    explicit AccessibilityBus(const std::string& display);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Empty when the bus could not be started; `failure` then says why.
    const std::string& address() const { return address_; }
    const std::string& failure() const { return failure_; }
    // DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR and DISPLAY for a program on this bus.
    std::map<std::string, std::optional<std::string>> environment() const;

private:
    TempDir runtime_;
    std::string display_;
    pid_t pid_ = -1;
    std::unique_ptr<ProcessGroupGuard> guard_;
    std::string address_;
    std::string failure_;
};

} // namespace velaron::testing
