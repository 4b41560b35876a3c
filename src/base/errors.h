#pragma once
// Error types. A command body fails by throwing; the dispatcher turns any
// exception into a status code and goes on with the next command.
#include <stdexcept>
#include <string>

namespace vorn {

// A command could not do its work (bad parameter, missing precondition, I/O).
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A text could not be converted (not an integer, malformed hexadecimal, ...).
struct ConversionError : CommandError {
  using CommandError::CommandError;
};

// Division by zero, overflow or invalid operation while floating-point traps
// are armed (see fp_traps.h).
struct FloatError : CommandError {
  using CommandError::CommandError;
};

}  // namespace vorn
