// What the paragraph documents share, whichever rule finds their paragraphs: the
// document's start (byte order mark, prologue, root) and a paragraph's end.
#pragma once

#include "markup/markup.h"

void write_paragraph_document_start();

// Ends with LF alone, not CR LF: consumers of these documents see one line per paragraph.
inline void write_paragraph_end()
{
    write_units(u"</p>\n");
}
