#pragma once
// Parameter strings: bracketed lists of quoted pieces joined by "+", such as
// ["C:\data\" + "img.bmp"], and {...} groups replaced by the processed form
// of their content. Texts that do not begin with "[" pass through unchanged.
// Malformed strings show an error box through the Operator and report failure.
//
// Variable references ('name' or 'name:format') have no value in this system:
// they add nothing to the output and make the processing report failure (no
// box), so a caller never mistakes an unresolved reference for a real value.
#include <string>
#include <string_view>

namespace vorn {

class Operator;

// Processes a whole text line by line (CR LF separated), after replacing its
// {...} groups. *proc_success_all is true when every line succeeded.
// `real_proc` is accepted for the callers' sake; all processing is real.
std::string String_Proc(Operator& op, std::string_view original, bool real_proc,
                        bool* proc_success_all);

// Processes one parameter string; *proc_success tells whether it succeeded.
std::string Sub_String_Proc(Operator& op, std::string_view original, bool real_proc,
                            bool* proc_success);

// Replaces every {...} group of `text` in place by String_Proc of its content.
// Returns false when a group's content failed (text keeps earlier replacements).
bool curly_brackets_Process(Operator& op, std::string& text);

}  // namespace vorn
