#pragma once
// Emulation of the trapping floating-point unit the station historically ran
// with. The process always runs with IEEE exceptions masked (numpy needs it);
// one process-wide flag says whether routines that care treat a division by
// zero, an overflow or an invalid operation as an error. Armed at start,
// disarmed for good by the first Python script run.
namespace vorn {

bool fp_traps_armed();
void set_fp_traps_armed(bool armed);

// While armed: throws FloatError when `result` is not finite although every
// input was (overflow, invalid operation, division by zero). `what` names the
// operation in the message. Returns `result` unchanged otherwise.
double fp_check(double result, double a, double b, const char* what);
double fp_check(double result, double a, const char* what);

// Division with the trap rule: while armed, x / 0 throws FloatError.
double fp_div(double a, double b);

}  // namespace vorn
