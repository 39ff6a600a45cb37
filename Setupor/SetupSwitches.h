// The setup bootstrapper's command line: the switches that choose how the
// installer database runs. Each switch starts with '-' or '/', its name runs
// to the next '-', '/', '"' or blank and is compared without case; a later
// switch overrides an earlier one and unknown switches are ignored.
//   quiet              the template "/i $MSIPATH /quiet"
//   msiargs <d>text<d> the text between the first non-blank character after
//                      the name and its next occurrence; without the closing
//                      delimiter nothing is taken and the rest of the line is
//                      not read (it was meant as that text, not as switches)
// An empty template means the database is opened through the shell.
#pragma once

#include <string>
#include <string_view>

namespace Setupor {

inline constexpr std::u16string_view kDatabasePathPlaceholder = u"$MSIPATH";

// The installer's argument template the command line (without the program
// name) asks for; empty when no switch sets one.
std::u16string ReadMsiArgumentTemplate(std::u16string_view commandLine);

// The template with every placeholder replaced by the database path in
// double quotes, so a path with blanks stays one argument. Text the
// replacement inserts is never searched again.
std::u16string ExpandMsiArguments(std::u16string_view argumentTemplate, std::u16string_view databasePath);

}  // namespace Setupor
