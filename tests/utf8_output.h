// What a run with -OutUTF8 must give, worked out from the UTF-16LE run of the same
// command line: the document turned into UTF-8 by a converter of the tests' own,
// and the warnings about units XML does not allow split as that option splits them.
#pragma once

#include <string>

// The UTF-8 form of a UTF-16LE document: no byte order mark, each surrogate half
// out of a pair as U+FFFD, every other unit or pair as its character.
std::string utf8_document_of(const std::string& utf16_document);

// Standard error of the -OutUTF8 run, from that of the UTF-16LE run (no
// -WellFormed) and its document: a lone surrogate moves from the not-well-formed
// line to the replaced line, which comes first. A line number that the UTF-16LE
// run's lines do not give (the first unit of one of the two lines, where the
// other line's kind came first) is '#' here, for matches_reported.
std::string utf8_output_err(const std::string& utf16_err, const std::string& utf16_document);

// Whether standard error is the expected text, each '#' there standing for a
// number.
bool matches_reported(const std::string& err, const std::string& expected);
