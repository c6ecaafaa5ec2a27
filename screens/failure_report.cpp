// The failure report. It may be written from a signal handler, so it is
// built in a fixed buffer, without allocation or stdio.
#include "screens/failure_report.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/console.h"
#include "screens/records.h"

namespace {

// Text is left uninitialised, so only its first Length bytes mean anything; no terminator is
// stored.
struct Report {
  char Text[512];
  std::size_t Length = 0;
  void Add(std::string_view part) {
    // Length never passes 512, so the subtraction cannot wrap. A part that does not fit is cut,
    // and once the buffer is full further parts add nothing.
    const std::size_t taken = std::min(part.size(), sizeof Text - Length);
    std::memcpy(Text + Length, part.data(), taken);
    Length += taken;
  }
  void AddAddress(std::uint64_t value) {
    // Room for '$' and sixteen digits. FormatAddress adds no terminator, so its returned count
    // sets the length of the view.
    char digits[17];
    Add(std::string_view(digits, FormatAddress(value, digits)));
  }
};

const char* KindText(ExceptionKind kind) {
  switch (kind) {
    case ExceptionKind::kAccessViolation:
      return "Access violation exception (EGPFault) occured";
    case ExceptionKind::kIntegerDivideByZero:
      return "Integer divide by zero exception (EDivByZero) occured";
    case ExceptionKind::kIntegerOverflow:
      return "Integer overflow exception (EIntOverflow) occured";
    case ExceptionKind::kFloatingPoint:
      return "Floating point exception (EMathError) occured";
    case ExceptionKind::kIllegalInstruction:
      return "Illegal instruction exception (EInvalidOpCode) occured";
    case ExceptionKind::kPrivilegedInstruction:
      return "Privileged instruction exception (EPrivilege) occured";
  }
  return "Exception";
}

void Finish(Report& report) {
  report.Add("\r\nProgram is terminated.\r\n");
  ConsoleWriteDirect(std::string_view(report.Text, report.Length));
}

}  // namespace

std::size_t FormatAddress(std::uint64_t value, char* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // 0xFFFFFFFF still takes eight digits; 0x100000000 takes sixteen and reads $0000000100000000.
  const int digits = value > 0xFFFFFFFFu ? 16 : 8;
  out[0] = '$';
  for (int i = 0; i < digits; ++i) {
    // Fills from the right, lowest four bits first, which keeps the leading zeros: 0x1B puts B in
    // out[8], 1 in out[7] and 0 in out[6] down to out[1].
    out[digits - i] = kHex[(value >> (4 * i)) & 0xF];
  }
  return static_cast<std::size_t>(digits) + 1;
}

void ReportException(const ExceptionReport& exception) {
  Report report;
  report.Add("Exception occured: ");
  report.Add(KindText(exception.Kind));
  report.Add("\r\nat CS:EIP  =");
  report.AddAddress(exception.CodeSelector);
  report.Add(":");
  report.AddAddress(exception.InstructionAddress);
  Finish(report);
  // A program reading the records learns that they are cut short.
  DosExit(RecordsUsed() ? 1 : 0);
}

// Unlike ReportException, this returns once the text is written; ending the process is left to the
// caller.
void ReportHeapFailure() {
  Report report;
  report.Add("Exception occured: Out of memory (EOutOfMemory)");
  Finish(report);
}
