#include "tests/e2e/e2e.h"

#include "shell/maker.h"

std::string EndToEnd::WorkDir(const std::string& name) {
  const std::string dir = root_ / name;
  MakeDir(dir);
  return dir;
}

RunResult EndToEnd::Velmor(const std::string& cwd, std::vector<std::string> arguments,
                           const std::string& input) {
  RunOptions options;
  options.Cwd = cwd;
  options.Arguments = std::move(arguments);
  options.DriveC = DriveC();
  options.Input = input;
  return RunVelmor(options);
}

std::string Screen(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> BannerLines() {
  const std::string stars(79, '*');
  return {stars,
          std::string(" VELMOR - Version 0.9.1  OS/2  23JUN2000       ") + kMakerBannerCredit,
          stars,
          "     Type:   \"VELMOR /?\"   to show helping text.",
          "             \"VELMOR /q\"   to hide display massages.",
          stars,
          ""};
}

std::string UpTo(std::string text, std::size_t column) {
  text.resize(std::max(text.size(), column - 1), ' ');
  return text;
}
