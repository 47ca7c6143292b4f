// What the paragraph documents share, whichever rule finds their paragraphs: a
// paragraph's end (their start is write_document_start's, document_kind::paragraphs).
#pragma once

#include "markup/markup.h"

// Ends with LF alone, not CR LF: consumers of these documents see one line per paragraph.
inline void write_paragraph_end()
{
    write_units(u"</p>\n");
}
