// The figures a suite may report.
#include "tests/support/figures.h"

#include <sstream>

// Sums a suite's counters field by field and prints them as one line of name=value pairs; a
// counter added to the struct has to be added to both by hand, or it stays uncounted.
void Figures::Add(const Figures& other) {
  Cases += other.Cases;
  Runs += other.Runs;
  Kills += other.Kills;
  Faults += other.Faults;
  FilesChecked += other.FilesChecked;
  Broken += other.Broken;
}

std::string Figures::Text() const {
  std::ostringstream text;
  text << "cases=" << Cases << " runs=" << Runs << " kills=" << Kills
       << " injected-faults=" << Faults << " files-checked=" << FilesChecked
       << " broken-promises=" << Broken;
  return text.str();
}

Figures& TestFigures() {
  static Figures figures;
  return figures;
}

Figures& ProcessFigures() {
  static Figures figures;
  return figures;
}
