#!/usr/bin/env python3
"""What a user might write instead of quillet -br: UTF-16LE text with <br/> lines."""
import io
import sys
from xml.sax.saxutils import escape

ENTITIES = {'"': "&quot;", "'": "&apos;"}

source = io.TextIOWrapper(sys.stdin.buffer, encoding="utf-16-le", errors="surrogatepass", newline=None)
target = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-16-le", errors="surrogatepass", newline="")
target.write("\ufeff<document>\r\n")
for line in source:  # universal newlines: CR, LF and CR LF all arrive as "\n"
    text = escape(line.replace("\ufeff", ""), ENTITIES)
    target.write(text[:-1] + "<br/>\r\n" if text.endswith("\n") else text)
target.write("</document>\r\n")
target.flush()
