/*
 * Prints the program's own texts to standard output, each longer one built on a shorter: the help
 * starts with the usage, and the usage with the version line. Nothing here ends the run or picks a
 * status; the run control does that after the call.
 */
#include "run/usage.h"

#include <cstdio>
#include <initializer_list>

namespace {
// The two literals are joined at compile time, so QUILLET_VERSION has to be defined as a string
// literal, quotes included.
const char version_line[] = "Quillet Ver " QUILLET_VERSION;
}  // namespace

void print_version()
{
    std::puts(version_line);
}

// Serves a command line without arguments, a usage error and the help alike. For an error, the
// line naming the fault follows separately on standard error.
void print_usage()
{
    std::puts(version_line);
    std::puts("usage: quillet [-NoDTD] [-UTF8|-CP1252] [-WellFormed] [-Strict] -p|-br|-csv|-sheet[:tab|:semicolon] "
              "[INPUT_TEXT] >OUTPUT_XML");
    std::puts("input is UTF16 Little Endian (UTF-8 with -UTF8, Windows-1252 with -CP1252), output is UTF16 Little "
              "Endian");
}

void print_help()
{
    print_usage();
    // Plain text with no link to the option tables, so an option added or renamed there has to be
    // changed here and in the usage line by hand. The empty first string gives the blank line
    // after the usage, as puts ends every string with a newline.
    for (const char* line : {
             "",
             "  -p          each line that holds text becomes a paragraph: <p>...</p>",
             "  -br         the text as it is, with an empty <br/> for every line end",
             "  -csv        each line is a row of comma-separated cells: <tr><td>...</td></tr>",
             "              (a file saved by a spreadsheet wants -sheet)",
             "  -sheet      a table as spreadsheets save it, cells separated by commas:",
             "              quoted cells may span lines, \"\" is a quote, ' is text",
             "  -sheet:tab  the same, cells separated by tabs (a \"Unicode Text\" export)",
             "  -sheet:semicolon  the same, cells separated by semicolons",
             "  -NoDTD      leave out the XML declaration and the internal DTD",
             "  -UTF8       read the input as UTF-8 (also -UTF-8)",
             "  -CP1252     read the input as Windows-1252, the \"ANSI\" text of Western",
             "              Windows (also -Windows-1252)",
             "  -WellFormed write U+FFFD for every character XML does not allow, so that",
             "              the document always parses",
             "  -Strict     end with status 1 when a warning was given",
             "  INPUT_TEXT  the file to read; standard input without it, or for -",
             "              (after -- every argument is a file name)",
             "An input that starts with a byte order mark is read as the mark says (UTF-8,",
             "UTF-16LE or UTF-16BE), whatever -UTF8 or -CP1252 say.",
             "Options go before or after the mode, in any order; case does not matter.",
             "Warnings go to standard error and leave the exit status at 0 (1 with -Strict).",
             "The manual: man quillet (on Windows, quillet.txt beside quillet.exe).",
         }) {
        std::puts(line);
    }
}
