// The figures a suite may report: how many cases, runs, kills and injected
// faults a test went through and how many files its promise checks saw.
// CheckPromise and the base fixture's quiet runs add to them; a suite that
// reports them prints them itself.
#ifndef VELMOR_TESTS_SUPPORT_FIGURES_H_
#define VELMOR_TESTS_SUPPORT_FIGURES_H_

#include <string>

struct Figures {
  long Cases = 0;         // scenarios tried
  long Runs = 0;          // velmor runs
  long Kills = 0;         // runs ended by an injected SIGKILL
  long Faults = 0;        // syscalls failed by injection
  long FilesChecked = 0;  // files checked by CheckPromise, summed over checks
  long Broken = 0;        // broken promises (lost, changed, replaced, new)
  void Add(const Figures& other);
  std::string Text() const;
};

// The counts of the test that is running and of the whole process.
Figures& TestFigures();
Figures& ProcessFigures();

#endif  // VELMOR_TESTS_SUPPORT_FIGURES_H_
