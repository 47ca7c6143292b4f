// -p:blank: paragraphs as e-mail, README files, RFCs and Markdown write them,
// wrapped lines with a blank line between paragraphs.
#include "convert/convert.h"
#include "convert/paragraph_document.h"
#include "markup/markup.h"

namespace {
// The form of the line end after a paragraph's line. It is all the converter
// holds: whether it joins that line to the next or vanishes before a blank line
// is known only once the next line shows text or not.
enum class line_end_form { cr, lf, cr_lf };

// A line's text runs up to its line end, which the converter must see, so the
// copy leaves line ends to it (the copy of -p takes them, but without saying of
// which form they were). The round through the converter for each line costs
// little: 1.94 instructions a byte against -p's 1.90, on the benchmark's prose and
// on the same words wrapped at 72 characters alike.
inline copy_end copy_line_text()
{
    return markup_detail::copy_run<markup_detail::copy_rules>();
}

// What opens a line without making it text. U+FEFF is dropped wherever it
// stands, so it is dropped among these too and leaves a line blank.
inline bool is_leading_blank(char16_t unit)
{
    return unit == u' ' || unit == u'\t' || unit == u'\f' || unit == u'\uFEFF';
}

// Takes the rest of a line end whose CR or LF was just read, and counts it as
// every mode does: CR LF is one, and so is CR, U+FEFF and LF.
inline line_end_form take_line_end_form(char16_t unit)
{
    count_line_end();
    if (unit == u'\n') {
        return line_end_form::lf;
    }
    if (skip_next_if(u'\n')) {
        return line_end_form::cr_lf;
    }
    while (skip_next_if(u'\uFEFF')) {
    }
    return skip_next_if(u'\n') ? line_end_form::cr_lf : line_end_form::cr;
}

inline void write_line_end(line_end_form form)
{
    switch (form) {
    case line_end_form::cr:
        write_unit(u'\r');
        break;
    case line_end_form::lf:
        write_unit(u'\n');
        break;
    case line_end_form::cr_lf:
        write_units(u"\r\n");
        break;
    }
}

// The text of a line from its first unit that is no leading blank, its trailing
// blanks included. Returns whether a line end ended it, and then its form; else
// the input has ended.
bool copy_rest_of_line(line_end_form* form)
{
    char16_t unit;
    for (;;) {
        copy_line_text();
        if (!read_unit(&unit)) {
            return false;
        }
        if (is_line_end(unit)) {
            *form = take_line_end_form(unit);
            return true;
        }
        if (unit != u'\uFEFF') {
            write_escaped(unit);
        }
    }
}
}  // namespace

void convert_blank_paragraphs()
{
    write_document_start(document_kind::paragraphs);

    bool open = false;
    // Where a paragraph is open: the line end after its last line so far.
    line_end_form held = line_end_form::lf;
    char16_t unit;
    for (;;) {
        // A line's leading blanks are dropped as they are read: whether the line
        // is blank or text, they write nothing.
        bool more = peek_unit(&unit);
        while (more && is_leading_blank(unit)) {
            skip_unit();
            more = peek_unit(&unit);
        }
        if (!more) {
            break;
        }
        if (is_line_end(unit)) {
            skip_unit();
            take_line_end_form(unit);
            if (open) {
                write_paragraph_end();
                open = false;
            }
            continue;
        }
        if (open) {
            write_line_end(held);
        } else {
            write_units(u"<p>");
            open = true;
        }
        if (!copy_rest_of_line(&held)) {
            break;
        }
    }
    if (open) {
        write_paragraph_end();
    }
    write_markup_line(u"</document>");
}
