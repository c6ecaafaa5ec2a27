// NamingOptions: how a run numbers its files, beyond the default.
#ifndef VELMOR_ENGINE_NAMING_OPTIONS_H_
#define VELMOR_ENGINE_NAMING_OPTIONS_H_

struct NamingOptions {
  // Files that already carry a number keep it; the others are numbered
  // after the highest (--append).
  bool Append = false;
  // Under Append, numbers that need more digits rename every kept file at
  // the wider width, where the run would otherwise stop (--widen).
  bool Widen = false;
};

#endif  // VELMOR_ENGINE_NAMING_OPTIONS_H_
