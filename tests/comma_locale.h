#pragma once
// Switches the process to a comma-decimal locale (de_DE.UTF-8, which scripts/install-deps.sh
// generates) for the life of the object, as a host running in Germany has it.
#include <clocale>
#include <string>

class CommaLocale {
public:
    CommaLocale() : previous_(std::setlocale(LC_ALL, nullptr)) { ok = std::setlocale(LC_ALL, "de_DE.UTF-8"); }
    ~CommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool ok;

private:
    std::string previous_;
};
