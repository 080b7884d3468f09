#pragma once

// The application's own record of the ticks it received, kept in objects of
// its class Ticker (app_ticker.cpp).

#include <cstddef>
#include <string>

void RecordTick(const std::string& code, double price);
std::size_t RecordedTicks(const std::string& code);
