#!/usr/bin/env python3
"""What a user might write instead of quillet -p: UTF-16LE text to <p> elements."""
import io
import sys
from xml.sax.saxutils import escape

ENTITIES = {'"': "&quot;", "'": "&apos;"}

source = io.TextIOWrapper(sys.stdin.buffer, encoding="utf-16-le", errors="surrogatepass", newline="")
target = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-16-le", errors="surrogatepass", newline="")
target.write("\ufeff<document>\r\n")
for line in source:
    for text in line.replace("\r", "\n").split("\n"):
        text = text.replace("\ufeff", "")
        if text:
            target.write("<p>" + escape(text, ENTITIES) + "</p>\n")
target.write("</document>\r\n")
target.flush()
