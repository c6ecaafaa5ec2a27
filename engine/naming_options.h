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
};

#endif  // VELMOR_ENGINE_NAMING_OPTIONS_H_
