// NamingOptions: how a run numbers its files, as the command line asks.
#ifndef VELMOR_ENGINE_NAMING_OPTIONS_H_
#define VELMOR_ENGINE_NAMING_OPTIONS_H_

// The order files are numbered in: by the bytes of their names, as a run
// without a modifier numbers them, by --order=natural or --order=mtime.
enum class Order { kBytes, kNatural, kMtime };

struct NamingOptions {
  Order NumberOrder = Order::kBytes;
  // --group: companion files (a RAW and its JPEG, a photo and its sidecar)
  // share one number.
  bool Group = false;
  // Files that already carry a number keep it; the others are numbered
  // after the highest (--append).
  bool Append = false;
  // Under Append, numbers that need more digits rename every kept file at
  // the wider width, where the run would otherwise stop (--widen).
  bool Widen = false;
};

#endif  // VELMOR_ENGINE_NAMING_OPTIONS_H_
