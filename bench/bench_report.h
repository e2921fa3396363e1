// What every benchmark program of the suite prints, and how it times things.
//
// A result is one line "BENCH|name|figure|baseline|goal|met" that scripts/bench gathers
// from all the programs into one table; everything else a program prints is commentary.
// Figures are medians of several runs, so one slow run on a busy machine does not decide.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

// Wall-clock seconds that fn takes.
double SecondsOf(const std::function<void()>& fn);

double Median(std::vector<double> values);

// "12.3 ms", "1.23 s", "45 us": a duration in the unit that reads best.
std::string Duration(double seconds);
std::string Megabytes(double bytes);
std::string Ratio(double ratio);  // "3.4x"

void Report(const std::string& name, const std::string& figure, const std::string& baseline,
            const std::string& goal, bool met);
// A figure without a goal (met reads "-").
void ReportFigure(const std::string& name, const std::string& figure, const std::string& baseline);

}  // namespace bench
