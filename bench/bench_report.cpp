#include "bench/bench_report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace bench {

double SecondsOf(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

namespace {

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string Duration(double seconds) {
  if (seconds >= 1) return Format("%.2f s", seconds);
  if (seconds >= 1e-3) return Format("%.2f ms", seconds * 1e3);
  return Format("%.1f us", seconds * 1e6);
}

std::string Megabytes(double bytes) { return Format("%.1f MB", bytes / (1024.0 * 1024.0)); }

std::string Ratio(double ratio) { return Format("%.2fx", ratio); }

void Report(const std::string& name, const std::string& figure, const std::string& baseline,
            const std::string& goal, bool met) {
  std::printf("BENCH|%s|%s|%s|%s|%s\n", name.c_str(), figure.c_str(), baseline.c_str(),
              goal.c_str(), met ? "yes" : "no");
  std::fflush(stdout);
}

void ReportFigure(const std::string& name, const std::string& figure, const std::string& baseline) {
  std::printf("BENCH|%s|%s|%s|-|-\n", name.c_str(), figure.c_str(), baseline.c_str());
  std::fflush(stdout);
}

}  // namespace bench
